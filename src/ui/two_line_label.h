#pragma once
// A label for a text of any length shown in at most two lines: the text wraps at word boundaries
// and, when it needs more than two lines, the second line ends in an ellipsis (a text of several
// lines shows its first two). Lines follow the text's own direction. Screen readers get the whole text as the label's
// name. UI thread only.

#include <QString>
#include <QWidget>

namespace wendra::ui {

class TwoLineLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TwoLineLabel(const QString& text, QWidget* parent = nullptr);

  QString text() const { return text_; }
  // The text as drawn at the current width, one string per line (at most two).
  QStringList shownLines() const;
  // Right to left when the text's first strong character is (Arabic, Hebrew): the lines then
  // start at the right edge.
  Qt::LayoutDirection direction() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QStringList linesFor(int width) const;

  QString text_;
  // The lines at the last width asked for: layouts ask for the same width many times over.
  mutable int linesWidth_ = -1;
  mutable QStringList lines_;
};

}  // namespace wendra::ui
