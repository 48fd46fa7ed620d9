/*
 * Maps between offsets in the model's text and positions in the editor's document, where each CR
 * LF counts once, and uses them to highlight a range and scroll it into view. show converts both
 * ends, clamps them to the document, replaces the editor's extra selections with the one highlight
 * and records it in highlighted_. clear removes the highlight only when one was set.
 */
#include "ui/follow_along.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace wendra::ui {

namespace {

bool isCrLfAt(const QString& text, qsizetype i) {
  return text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
}

}  // namespace

int documentPosition(const QString& text, qsizetype offset) {
  // Out-of-range offsets are clamped to the text.
  offset = qBound<qsizetype>(0, offset, text.size());
  qsizetype position = offset;
  // Each CR LF lying wholly before the offset removes one position. In "a\r\nb", offset 3 (at b)
  // gives 2, and offset 2 (between CR and LF) stays 2, because the loop stops before checking
  // index 1.
  for (qsizetype i = 0; i + 1 < offset; ++i) {
    if (isCrLfAt(text, i)) --position;
  }
  return static_cast<int>(position);
}

qsizetype textOffset(const QString& text, int position) {
  qsizetype offset = 0;
  for (int walked = 0; walked < position && offset < text.size(); ++walked) {
    // Steps over two UTF-16 units for a CR LF and one otherwise. In "a\r\nb", position 2 gives
    // offset 3, and positions past the end give text.size().
    offset += isCrLfAt(text, offset) ? 2 : 1;
  }
  return offset;
}

void FollowAlong::show(const QString& text, std::pair<qsizetype, qsizetype> range, const QColor& color) {
  const int last = editor_.document()->characterCount() - 1;  // the document's final separator is no text
  const int begin = qMin(documentPosition(text, range.first), last);
  const int end = qMin(documentPosition(text, range.second), last);
  QTextEdit::ExtraSelection selection;
  selection.cursor = QTextCursor(editor_.document());
  selection.cursor.setPosition(begin);
  selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
  selection.format.setBackground(color);
  editor_.setExtraSelections({selection});
  highlighted_ = std::pair(begin, end);
  scrollIntoView(begin);
}

void FollowAlong::clear() {
  if (!highlighted_) return;
  editor_.setExtraSelections({});
  highlighted_.reset();
}

void FollowAlong::scrollIntoView(int position) {
  QTextCursor at(editor_.document());
  at.setPosition(position);
  const QRect shown = editor_.viewport()->rect();
  const QRect where = editor_.cursorRect(at);
  // A start that is already fully in view causes no scrolling, so the user's view stays put.
  if (shown.contains(where)) return;
  // The plain-text editor's scroll bar counts laid-out lines from the top of the document: put
  // the range's line one below the top.
  const QTextBlock block = editor_.document()->findBlock(position);
  int line = block.firstLineNumber();
  if (const QTextLayout* layout = block.layout(); layout != nullptr && layout->lineCount() > 0) {
    const QTextLine within = layout->lineForTextPosition(position - block.position());
    if (within.isValid()) line += within.lineNumber();
  }
  editor_.verticalScrollBar()->setValue(qMax(0, line - 1));
}

}  // namespace wendra::ui
