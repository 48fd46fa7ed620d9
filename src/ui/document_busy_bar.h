#pragma once
// The row shown under the editor while a document is being read: a moving progress bar, "Opening
// “guide.pdf”…" and Cancel. Escape anywhere in the window cancels too. It appears when the
// document opener starts a read and goes when the read ends; the window stays usable meanwhile.
// While it shows, the editor does not take typing (the document's text is about to replace it)
// and shows the busy pointer. The screen reader hears "Opening “guide.pdf”…" when it appears.
// Owned by the main view; the opener must outlive it. UI thread only.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShortcut;

namespace wendra {
class DocumentOpener;
}

namespace wendra::ui {

class DocumentBusyBar : public QWidget {
  Q_OBJECT

 public:
  // `editor` is held still while a read runs.
  DocumentBusyBar(DocumentOpener& opener, QPlainTextEdit& editor, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void applyColors();

  DocumentOpener& opener_;
  QPlainTextEdit& editor_;
  QLabel* label_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QShortcut* escape_ = nullptr;
};

}  // namespace wendra::ui
