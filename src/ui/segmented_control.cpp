#include "ui/segmented_control.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "ui/accessibility.h"
#include "ui/look.h"

namespace wendra::ui {

namespace {

constexpr int kCornerRadius = 6;

// One segment: draws its part of the shared rounded frame, filled with the accent when selected.
class Segment : public QAbstractButton {
 public:
  Segment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setAccessibleRole(*this, QAccessible::RadioButton);  // a choice of one, not a check box
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::ClickFocus);  // SegmentedControl gives Tab to the selected segment only
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  bool isFirst = false;
  bool isLast = false;

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 10};
  }
  // Labels are never cut: the row grows with the font instead.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Left and Right select the neighbouring segment, as in a group of radio buttons.
  void keyPressEvent(QKeyEvent* event) override {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    QButtonGroup* buttons = group();
    if (step == 0 || !buttons) return QAbstractButton::keyPressEvent(event);
    const QList<QAbstractButton*> all = buttons->buttons();
    const auto next = all.indexOf(this) + step;
    if (next >= 0 && next < all.size()) {
      all[next]->setFocus(Qt::TabFocusReason);
      all[next]->click();
    }
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // Each segment draws the whole rounded shape, clipped to itself, so the corners round only
    // at the ends of the row.
    QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!isFirst) shape.adjust(-kCornerRadius * 2, 0, 0, 0);
    if (!isLast) shape.adjust(0, 0, kCornerRadius * 2, 0);
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    painter.setClipRect(rect());

    QColor fill = isChecked() ? labelledFill(accentColor(colors)) : colors.color(QPalette::Button);
    if (isDown())
      fill = fill.darker(115);
    else if (underMouse() && !isChecked())
      fill = fill.lighter(104);
    painter.fillPath(path, fill);
    painter.setPen(QPen(secondaryTextColor(colors), 1));
    painter.setOpacity(0.55);
    painter.drawPath(path);
    painter.setOpacity(1.0);

    const QColor label = isChecked() ? QColor(Qt::white) : colors.color(QPalette::ButtonText);
    if (hasFocus()) {
      QPen ring(label, 1.2);
      ring.setStyle(Qt::DotLine);
      painter.setPen(ring);
      painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 3, 3);
    }
    painter.setPen(label);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8);
    painter.drawText(rect(), Qt::AlignCenter, shown);
  }
};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group_.setExclusive(true);
  connect(&group_, &QButtonGroup::idClicked, this, [this](int id) { emit valueChanged(id); });
  connect(&group_, &QButtonGroup::buttonToggled, this, &SegmentedControl::updateTabStop);
}

void SegmentedControl::addSegment(const QString& label, int value) {
  const auto buttons = group_.buttons();
  if (!buttons.isEmpty()) static_cast<Segment*>(buttons.last())->isLast = false;
  auto* segment = new Segment(label, this);
  segment->isFirst = buttons.isEmpty();
  segment->isLast = true;
  segment->setAccessibleName(label);
  group_.addButton(segment, value);
  layout()->addWidget(segment);
  updateTabStop();
}

int SegmentedControl::value() const { return group_.checkedId(); }

void SegmentedControl::setValue(int value) {
  const QSignalBlocker blocker(group_);
  if (QAbstractButton* button = group_.button(value)) {
    button->setChecked(true);
  } else if (QAbstractButton* checked = group_.checkedButton()) {
    group_.setExclusive(false);
    checked->setChecked(false);
    group_.setExclusive(true);
  }
  updateTabStop();
}

void SegmentedControl::updateTabStop() {
  // One Tab stop for the whole control: the selected segment (the first while none is).
  const QList<QAbstractButton*> buttons = group_.buttons();
  QAbstractButton* stop =
      group_.checkedButton() ? group_.checkedButton() : (buttons.isEmpty() ? nullptr : buttons.first());
  for (QAbstractButton* button : buttons) button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace wendra::ui
