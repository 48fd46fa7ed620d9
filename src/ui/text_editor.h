#pragma once
// The main view's text editor: a plain-text editor on a rounded text-background card, with the
// placeholder drawn exactly where typed text starts while it is empty, and a drop target for text files
// (the card's border turns to the accent colour while files are dragged over it). Only the first
// dropped file counts, and only when its suffix names a document the loader reads (text,
// Markdown, HTML, PDF, EPUB; documents/document_loader.h); anything else dropped is accepted and
// ignored. UI thread only.

#include <QFrame>
#include <QPlainTextEdit>

class QLabel;

namespace wendra::ui {

class TextEditor : public QFrame {
  Q_OBJECT

 public:
  explicit TextEditor(QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return editor_; }
  QString text() const { return editor_->toPlainText(); }
  // Makes the editor show `text` as one undoable edit of only the part that differs, so the
  // cursor and undo history of someone typing survive a change that echoes their own typing.
  void setText(const QString& text);
  // Whether a drag of files is over the editor right now.
  bool isDropTargeted() const { return dropTargeted_; }

 signals:
  // The user changed the text.
  void textEdited(const QString& text);
  // A document was dropped: the first of the dropped files, when its suffix is a document's.
  void documentDropped(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setDropTargeted(bool targeted);
  void updatePlaceholder();
  void placePlaceholder();
  void applyColors();

  QPlainTextEdit* editor_ = nullptr;
  QLabel* placeholder_ = nullptr;
  bool dropTargeted_ = false;
  bool applyingModelText_ = false;
};

// The text a placeholder shows while the editor is empty.
inline constexpr const char* kEditorPlaceholder = "Type or paste text here, or drop a text, HTML, PDF or EPUB file…";

}  // namespace wendra::ui
