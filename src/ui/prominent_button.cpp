/*
 * Paints a QPushButton as a rounded rectangle filled with its tint, with a white label and
 * optional icon centred on it. sizeHint derives the size from the text, the icon and the large
 * flag, and paintEvent lays out the content the same way.
 */
#include "ui/prominent_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include "ui/look.h"

namespace wendra::ui {

namespace {

constexpr int kCornerRadius = 6;
constexpr int kIconTextGap = 6;

}  // namespace

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void ProminentButton::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

// The fallback is resolved on each call, so a button with no tint set follows a palette change.
QColor ProminentButton::tint() const { return tint_.isValid() ? tint_ : accentColor(palette()); }

void ProminentButton::setLarge(bool large) {
  large_ = large;
  // sizeHint depends on large_, so the layout has to be told that the geometry changed.
  updateGeometry();
  update();
}

QSize ProminentButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int horizontalPadding = large_ ? 22 : 14;
  const int verticalPadding = large_ ? 10 : 6;
  int width = metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (!icon().isNull()) {
    width += iconSize().width() + kIconTextGap;
    height = qMax(height, iconSize().height());
  }
  // For example, large with text 60 px wide and 16 px high and a 16×16 icon: (60+16+6)+44 = 126 by
  // 16+20 = 36.
  return {width + 2 * horizontalPadding, height + 2 * verticalPadding};
}

// The minimum equals the hint, so layouts never shrink the button below its label.
QSize ProminentButton::minimumSizeHint() const { return sizeHint(); }

void ProminentButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  // The label is white; a light tint is darkened so that it reads.
  QColor fill = labelledFill(tint());
  if (isDown()) {
    // darker(125) divides the brightness by 1.25. The hover colour goes back through labelledFill
    // so that the white label still reads on it.
    fill = fill.darker(125);
  } else if (underMouse()) {
    fill = labelledFill(fill.lighter(110));
  }
  // A disabled button draws everything at 45 % opacity instead of changing colours.
  if (!isEnabled()) painter.setOpacity(0.45);

  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(frame, kCornerRadius, kCornerRadius);
  painter.fillPath(shape, fill);

  const QColor label(Qt::white);
  if (hasFocus()) {
    // A ring inside the fill, so keyboard users see where they are on any tint.
    QColor ringColor = label;
    ringColor.setAlphaF(0.85f);
    painter.setPen(QPen(ringColor, 1.5));
    painter.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), kCornerRadius - 2, kCornerRadius - 2);
  }

  const QFontMetrics metrics(font());
  const int textWidth = metrics.horizontalAdvance(text());
  const bool hasIcon = !icon().isNull();
  const int contentWidth = textWidth + (hasIcon ? iconSize().width() + kIconTextGap : 0);
  // The icon and text are centred together as one block.
  int x = (width() - contentWidth) / 2;
  if (hasIcon) {
    const QRect iconRect(x, (height() - iconSize().height()) / 2, iconSize().width(), iconSize().height());
    icon().paint(&painter, iconRect);
    x += iconSize().width() + kIconTextGap;
  }
  painter.setPen(label);
  painter.setFont(font());
  // The extra pixel keeps rounding in the text width from clipping the last glyph.
  painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace wendra::ui
