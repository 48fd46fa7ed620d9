#pragma once
// The editor's find bar, shown under the editor by Edit › Find… (Ctrl+F): a "Find" field, "Previous"
// and "Next" buttons, a line that says when nothing matches, and a close button. Return in the field
// (or F3) goes to the next match, Shift+Return (or Shift+F3) to the previous one, both wrapping
// around the text; Escape closes the bar and gives the focus back to the editor. Matching ignores
// case. The match found is selected in the editor and scrolled into view, so the editor's cursor
// (and so Speak from Cursor) is at it. The editor must outlive the bar. UI thread only.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace wendra::ui {

class FindBar : public QWidget {
  Q_OBJECT

 public:
  FindBar(QPlainTextEdit& editor, QWidget* parent = nullptr);

  // Shows the bar with the editor's selection (one line of it) as the text to find, all of it
  // selected, and the focus in the field.
  void open();
  // Hides the bar and gives the focus back to the editor.
  void close();
  // Selects the next (or previous) match of the field's text after (before) the editor's cursor,
  // wrapping around; opens the bar first when the field is empty. False when nothing matches.
  bool findNext();
  bool findPrevious();

  QLineEdit* field() const { return field_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool find(bool backward);
  void setNotFound(bool notFound);
  void applyColors();

  QPlainTextEdit& editor_;
  QLineEdit* field_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* notFound_ = nullptr;
  QToolButton* close_ = nullptr;
};

}  // namespace wendra::ui
