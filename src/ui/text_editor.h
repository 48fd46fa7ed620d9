#pragma once
// The main view's text editor: a plain-text editor on a rounded text-background card, with the
// placeholder drawn exactly where typed text starts while it is empty, and a drop target for text files
// (the card's border turns to the accent colour while files are dragged over it). Only the first
// dropped file counts, and only when its suffix names a document the loader reads (text,
// Markdown, HTML, PDF, EPUB; documents/document_loader.h); anything else dropped is accepted and
// ignored. UI thread only.
//
// Edits reach the model as what changed (textEditedAt: a position, a count of code units removed
// and the text added), so a keystroke costs the same in a huge text as in a short one; only an
// edit whose extent the document reports oddly is sent whole (textEdited). Typing, pasting or
// dropping text that would make the text longer than maximumLength() is refused (textRefused).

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
  // The longest text the editor takes, in UTF-16 code units.
  qsizetype maximumLength() const { return maximumLength_; }
  void setMaximumLength(qsizetype length) { maximumLength_ = length; }
  // Whether a drag of files is over the editor right now.
  bool isDropTargeted() const { return dropTargeted_; }

 signals:
  // The user changed the text: `removed` code units at `position` were replaced with `added`.
  void textEditedAt(qsizetype position, qsizetype removed, const QString& added);
  // The user changed the text in a way only the whole new text describes.
  void textEdited(const QString& text);
  // The user tried to make the text `length` code units long, over maximumLength(); nothing changed.
  void textRefused(qsizetype length);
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
  // Forwards a change of the document that the user made.
  void forwardEdit(int position, int removed, int added);

  class LimitedEdit;
  QPlainTextEdit* editor_ = nullptr;  // a LimitedEdit
  qsizetype maximumLength_;
  QLabel* placeholder_ = nullptr;
  bool dropTargeted_ = false;
  bool applyingModelText_ = false;
};

// The text a placeholder shows while the editor is empty.
inline constexpr const char* kEditorPlaceholder =
    "Type or paste text here, or drop a text, Markdown, HTML, PDF or EPUB file…";

}  // namespace wendra::ui
