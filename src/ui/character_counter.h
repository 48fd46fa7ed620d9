#pragma once
// The "N characters" line under the editor. Counting user-perceived characters (grapheme
// clusters) walks the whole text, so a large text is counted on a pool thread, after the typing has
// paused for a moment, and the line shows the newest count that has arrived; a small text is
// counted at once. A count of an older text that arrives after a newer one was asked for is
// dropped.
//
// Owned by its parent widget; UI thread only (the counting itself runs on a copy of the text).

#include <cstdint>
#include <functional>

#include <QLabel>
#include <QString>
#include <QTimer>

namespace wendra::ui {

class CharacterCounter : public QLabel {
  Q_OBJECT

 public:
  // `currentText` gives the text to count (the model's, shared, not copied).
  explicit CharacterCounter(std::function<QString()> currentText, QWidget* parent = nullptr);

  // The text changed: counts it at once when it is short, otherwise once changes pause, off this
  // thread. Holds no reference to the text meanwhile, so the next edit does not copy it.
  void textChanged();

 private:
  void countInBackground();
  void show(qsizetype count);

  const std::function<QString()> currentText_;
  QTimer pause_;            // restarted by every change of a large text
  std::int64_t asked_ = 0;  // numbers the counts asked for; only the newest is shown
};

// The user-perceived characters of `text`.
qsizetype characterCount(const QString& text);

// Texts up to this many UTF-16 code units are counted at once (well under a millisecond).
inline constexpr qsizetype kCountAtOnceLimit = 100'000;

}  // namespace wendra::ui
