#pragma once
// Follow-along in the text editor: highlights the part of the text being heard and scrolls it
// into view, without moving the user's cursor or selection. Ranges come from the application
// model as UTF-16 offsets of its `text`, which can hold CR LF pairs where the editor's document
// has one line break; the two functions below convert between the two. UI thread only; the
// highlighter belongs to the view that made it and must not outlive the editor.

#include <QColor>
#include <QString>
#include <optional>
#include <utility>

class QPlainTextEdit;

namespace wendra::ui {

// The document position in an editor showing `text` of UTF-16 offset `offset` (CR LF is one
// position there, as is every other line break).
int documentPosition(const QString& text, qsizetype offset);
// The inverse: the offset in `text` of document position `position`.
qsizetype textOffset(const QString& text, int position);

class FollowAlong {
 public:
  explicit FollowAlong(QPlainTextEdit& editor) : editor_(editor) {}

  // Highlights [range.first, range.second) of `text` (offsets as above) in `color` and scrolls
  // the editor so the range's start is in view.
  void show(const QString& text, std::pair<qsizetype, qsizetype> range, const QColor& color);
  void clear();
  // The highlighted document range, if any.
  std::optional<std::pair<int, int>> highlighted() const { return highlighted_; }

 private:
  void scrollIntoView(int position);

  QPlainTextEdit& editor_;
  std::optional<std::pair<int, int>> highlighted_;
};

}  // namespace wendra::ui
