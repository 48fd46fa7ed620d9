/*
 * Builds and drives the error block. The constructor lays out an icon and title row, a disclosure
 * button, and a details label; the box kind wraps that label in a scroll area, while the plain
 * kind puts it straight into the column. setError is the entry point: it decides whether the block
 * is appearing anew, resets the disclosure, shows or hides the block by its title, and announces
 * it to assistive technology. setExpanded and fitDetailsArea share expanded_ and detailsArea_, so
 * the area's height is recomputed whenever it is shown, its text changes or the block is resized.
 * Colors are reapplied on each palette change.
 */
#include "ui/error_block.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/look.h"

namespace wendra::ui {

namespace {

constexpr int kRowSpacing = 6;
constexpr int kBoxMargin = 10;
constexpr int kBoxCornerRadius = 8;
constexpr int kDetailsMaxHeight = 100;

}  // namespace

ErrorBlock::ErrorBlock(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setObjectName(kind == Kind::box ? QStringLiteral("errorBox") : QStringLiteral("errorBlock"));
  setAccessibleRole(*this, QAccessible::Notification);

  auto* column = new QVBoxLayout(this);
  column->setSpacing(kRowSpacing);
  // Only the box has an inset, so its text sits inside the painted rounded wash; the plain block
  // lines up with the screen around it.
  const int margin = kind == Kind::box ? kBoxMargin : 0;
  column->setContentsMargins(margin, margin, margin, margin);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setAccessibleName(QStringLiteral("Warning"));
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("errorTitle"));
  title_->setWordWrap(true);
  // Plain text, so characters in an error message that look like markup are shown as they are
  // rather than read as rich text.
  title_->setTextFormat(Qt::PlainText);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  titleRow->addWidget(icon_, 0, Qt::AlignTop);
  titleRow->addWidget(title_, 1);
  // dismiss_ stays null in the plain kind, which is why applyColors checks it before use.
  if (kind == Kind::box) {
    dismiss_ = new QToolButton(this);
    dismiss_->setObjectName(QStringLiteral("dismissError"));
    dismiss_->setAutoRaise(true);
    dismiss_->setAccessibleName(QStringLiteral("Dismiss error"));
    dismiss_->setToolTip(QStringLiteral("Dismiss error"));
    dismiss_->setFocusPolicy(Qt::StrongFocus);
    connect(dismiss_, &QToolButton::clicked, this, &ErrorBlock::dismissed);
    titleRow->addWidget(dismiss_, 0, Qt::AlignTop);
  }
  column->addLayout(titleRow);

  disclosure_ = new QToolButton(this);
  disclosure_->setObjectName(QStringLiteral("errorDetailsToggle"));
  disclosure_->setText(QStringLiteral("Details"));
  disclosure_->setAccessibleName(QStringLiteral("Details"));
  disclosure_->setAutoRaise(true);
  disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  disclosure_->setFocusPolicy(Qt::StrongFocus);
  // Toggling goes through setExpanded so the arrow, the accessible description and the details'
  // visibility change together.
  connect(disclosure_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  column->addWidget(disclosure_, 0, Qt::AlignLeft);

  // Made without a parent: in the box kind the scroll area's setWidget takes it, and in the plain
  // kind it is parented to the block below.
  details_ = new QLabel;
  details_->setObjectName(QStringLiteral("errorDetails"));
  details_->setAccessibleName(QStringLiteral("Error details"));
  details_->setTextFormat(Qt::PlainText);
  details_->setWordWrap(true);
  details_->setFont(monospacedCaption());
  details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  details_->setFocusPolicy(Qt::StrongFocus);
  if (kind == Kind::box) {
    detailsArea_ = new QScrollArea(this);
    detailsArea_->setObjectName(QStringLiteral("errorDetailsArea"));
    detailsArea_->setWidget(details_);
    // Resizable, so the label takes the viewport's width and wraps to it, which is the width
    // fitDetailsArea measures against.
    detailsArea_->setWidgetResizable(true);
    detailsArea_->setFrameShape(QFrame::NoFrame);
    detailsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // only details over the limit scroll
    detailsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No fill on the viewport or the label, so the box's painted wash shows through behind the
    // details.
    detailsArea_->viewport()->setAutoFillBackground(false);
    details_->setAutoFillBackground(false);
    column->addWidget(detailsArea_);
  } else {
    details_->setParent(this);
    column->addWidget(details_);
  }

  // The block starts collapsed and hidden; it stays hidden until setError gets a non-empty title.
  applyColors();
  setExpanded(false);
  QWidget::setVisible(false);
}

void ErrorBlock::setError(const QString& title, const QString& details) {
  // Computed before setVisible changes isHidden. For example, a hidden block given "Download
  // failed" appears anew, while a visible block given a new title does not.
  const bool appears = isHidden() && !title.isEmpty();
  title_->setText(title);
  details_->setText(details);
  if (appears) expanded_ = false;  // collapsed each time the block appears anew
  disclosure_->setVisible(!details.isEmpty());
  // A visible block keeps the user's expansion across updates, but it never stays expanded when
  // there are no details.
  setExpanded(expanded_ && !details.isEmpty());
  setVisible(!title.isEmpty());
  // The label's height at the current width changes with its text, so the area is refitted here;
  // in the plain kind this does nothing.
  fitDetailsArea();
  // Read as a notification named by its title, announced when it appears or says something new.
  const bool changed = accessibleName() != title;
  // changed is read from the old name before it is overwritten. A visible block set again to "A"
  // stays silent, while changing it to "B" is announced.
  setAccessibleName(title);
  if (!title.isEmpty() && (appears || changed)) announce(*this);
}

bool ErrorBlock::isExpanded() const { return expanded_; }

void ErrorBlock::setExpanded(bool expanded) {
  expanded_ = expanded;
  disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  // Screen readers hear the group's state with its name.
  disclosure_->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
  // The box kind toggles the whole scroll area and refits its height; the plain kind toggles the
  // label, which then takes its full height.
  if (detailsArea_) {
    detailsArea_->setVisible(expanded);
    fitDetailsArea();
  } else {
    details_->setVisible(expanded);
  }
}

void ErrorBlock::fitDetailsArea() {
  if (!detailsArea_) return;
  // As tall as the details need, up to the limit; beyond it they scroll, with the bar beside them.
  const int fullWidth = qMax(1, detailsArea_->width() - 2 * detailsArea_->frameWidth());
  // A label without text has no height for any width (-1): nothing to show takes no room.
  int needed = qMax(0, details_->heightForWidth(fullWidth));
  // Overflowing details bring up the vertical bar, which narrows the viewport, so the height is
  // measured again at that width. For example, at width 300 a need of 140 is remeasured at 300
  // minus the bar's width.
  if (needed > kDetailsMaxHeight) {
    needed = details_->heightForWidth(qMax(1, fullWidth - detailsArea_->verticalScrollBar()->sizeHint().width()));
  }
  // The fixed height stops the layout from stretching the area. A need of 40 gives 40 and a need
  // of 140 gives 100, each plus twice the frame width, which is zero with NoFrame.
  detailsArea_->setFixedHeight(qMin(needed, kDetailsMaxHeight) + 2 * detailsArea_->frameWidth());
}

void ErrorBlock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width rewraps the details, so their height must be refitted.
  fitDetailsArea();
}

void ErrorBlock::applyColors() {
  const QColor orange = warningOrange();
  icon_->setPixmap(tintedIcon(QStringLiteral("warning"), orange).pixmap(QSize(16, 16)));
  setTextColor(*title_, orange);
  if (dismiss_) {
    dismiss_->setIcon(tintedIcon(QStringLiteral("xmark-circle"), secondaryTextColor(palette())));
  }
}

void ErrorBlock::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void ErrorBlock::paintEvent(QPaintEvent*) {
  // The plain kind paints nothing, so the parent's background shows.
  if (kind_ != Kind::box) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor wash = errorBoxWash(palette());
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kBoxCornerRadius, kBoxCornerRadius);
  painter.fillPath(shape, wash);
}

}  // namespace wendra::ui
