#include "ui/two_line_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include "ui/accessibility.h"

namespace wendra::ui {

namespace {

constexpr int kMaxLines = 2;
// Two lines never show more than this; an enormous text (a long entry of an older history file)
// is measured and laid out no further than that.
constexpr qsizetype kMostShownCharacters = 2000;

}  // namespace

TwoLineLabel::TwoLineLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setAccessibleRole(*this, QAccessible::StaticText);  // read like the caption beside it
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QStringList TwoLineLabel::linesFor(int width) const {
  if (width == linesWidth_) return lines_;
  // No more characters than two lines of this width can hold, counting each as half a space wide
  // (narrower than any letter), so a long text costs what two lines cost.
  const int narrowest = qMax(1, fontMetrics().horizontalAdvance(QLatin1Char(' ')) / 2);
  const qsizetype fitting = static_cast<qsizetype>(kMaxLines) * (width / narrowest + 1);
  QString laidOut = text_.left(qMin(kMostShownCharacters, fitting));
  laidOut.replace(u'\n', QChar::LineSeparator);  // QTextLayout breaks lines at this character
  QTextLayout layout(laidOut, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(direction());
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (int i = 0; i < kMaxLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const bool last = i == kMaxLines - 1;
    const int end = line.textStart() + line.textLength();
    if (last && (end < laidOut.size() || laidOut.size() < text_.size())) {
      // More follows: the second line ends with an ellipsis, at its own line break or where the
      // width runs out.
      const qsizetype lineBreak = laidOut.indexOf(QChar::LineSeparator, line.textStart());
      QString rest = laidOut.mid(line.textStart(), lineBreak < 0 ? -1 : lineBreak - line.textStart());
      if (lineBreak >= 0) rest = rest.trimmed() + QChar(0x2026);
      lines.push_back(fontMetrics().elidedText(rest, Qt::ElideRight, width));
    } else {
      lines.push_back(laidOut.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
  }
  layout.endLayout();
  linesWidth_ = width;
  lines_ = lines;
  return lines;
}

QStringList TwoLineLabel::shownLines() const { return linesFor(qMax(1, width())); }

int TwoLineLabel::heightForWidth(int width) const {
  const int lines = qMax<qsizetype>(1, linesFor(qMax(1, width)).size());
  return lines * fontMetrics().lineSpacing();
}

QSize TwoLineLabel::sizeHint() const {
  // Shaping a whole text of a megabyte to learn that it is wider than a row took seconds.
  return {qMin(fontMetrics().horizontalAdvance(text_.left(kMostShownCharacters)), 400), heightForWidth(400)};
}

QSize TwoLineLabel::minimumSizeHint() const { return {60, fontMetrics().lineSpacing()}; }

Qt::LayoutDirection TwoLineLabel::direction() const {
  return text_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void TwoLineLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    linesWidth_ = -1;  // the lines depend on the font
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

void TwoLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // Arabic or Hebrew text runs from the right, in its own order, as the editor shows it.
  QTextOption option(Qt::AlignAbsolute | Qt::AlignVCenter |
                     (direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  option.setTextDirection(direction());
  option.setWrapMode(QTextOption::NoWrap);
  int y = 0;
  for (const QString& line : shownLines()) {
    painter.drawText(QRectF(0, y, width(), fontMetrics().lineSpacing()), line, option);
    y += fontMetrics().lineSpacing();
  }
}

}  // namespace wendra::ui
