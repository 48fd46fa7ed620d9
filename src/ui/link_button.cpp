/*
 * Draws a text link as a focusable button. sizeHint reserves a padding band around the text.
 * paintEvent draws the underlined accent-coloured text inside that band, plus a dotted ring on the
 * widget's edge when it has focus. A click opens the address with the desktop's URL handler.
 */
#include "ui/link_button.h"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

#include "ui/accessibility.h"
#include "ui/look.h"

namespace wendra::ui {

namespace {

constexpr int kFocusPadding = 2;

}  // namespace

LinkButton::LinkButton(const QString& label, const QString& address, QWidget* parent)
    : QAbstractButton(parent), address_(address) {
  setAccessibleRole(*this, QAccessible::Link);  // first: Qt keeps the interface it makes on setText
  setText(label);
  setToolTip(address);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl(address_)); });
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // Text width and line height plus padding on each side: text 60 px wide and 14 px tall gives 64
  // x 18.
  return {metrics.horizontalAdvance(text()) + 2 * kFocusPadding, metrics.height() + 2 * kFocusPadding};
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont underlined = font();
  underlined.setUnderline(true);
  painter.setFont(underlined);
  painter.setPen(accentTextColor(palette()));
  painter.drawText(rect().adjusted(kFocusPadding, kFocusPadding, -kFocusPadding, -kFocusPadding),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
  if (hasFocus()) {
    QPen ring(accentTextColor(palette()), 1, Qt::DotLine);
    painter.setPen(ring);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace wendra::ui
