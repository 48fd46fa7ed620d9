#include "ui/text_editor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include "documents/document_loader.h"
#include "model/app_model.h"
#include "ui/look.h"

namespace wendra::ui {

namespace {

constexpr int kCornerRadius = 10;
// The text starts this far inside the card: the layout's margin plus the document's own margin.
// (A document margin of 0 makes Qt 6.4 show a needless horizontal scroll bar beside a vertical one.)
constexpr int kInnerMargin = 8;
constexpr double kIdleBorderOpacity = 0.25;

// The document's text as toPlainText gives it: paragraph and line separators become line feeds and
// no-break spaces plain spaces.
QString asPlainText(QString text) {
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
      c = u'\n';
    } else if (c == QChar::Nbsp) {
      c = u' ';
    }
  }
  return text;
}

}  // namespace

// A plain-text editor that refuses typed, pasted and dropped text past a length.
class TextEditor::LimitedEdit : public QPlainTextEdit {
 public:
  LimitedEdit(TextEditor* owner) : QPlainTextEdit(owner), owner_(owner) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override {
    if (!source->hasText() || isReadOnly()) return;  // a plain-text editor takes nothing else
    // Fetching another program's clipboard waits in a nested event loop, and if that program ends
    // meanwhile Qt drops its clipboard data: `source` may be gone once this returns. So the text is
    // taken once and inserted here, never read from `source` again.
    const QString text = source->text();
    if (refuses(text.size())) return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
  }

  void keyPressEvent(QKeyEvent* event) override {
    const bool types =
        !event->text().isEmpty() && !(event->modifiers() & Qt::ControlModifier) &&
        (event->text().front().isPrint() || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
    if (types && refuses(event->text().size())) {
      event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }

 private:
  // Whether inserting `incoming` code units over the selection would pass the limit; says so if it would.
  bool refuses(qsizetype incoming) {
    const qsizetype length = document()->characterCount() - 1;  // less the final paragraph separator
    const QTextCursor cursor = textCursor();
    const qsizetype resulting = length - (cursor.selectionEnd() - cursor.selectionStart()) + incoming;
    if (resulting <= owner_->maximumLength()) return false;
    emit owner_->textRefused(resulting);
    return true;
  }

  TextEditor* owner_;
};

TextEditor::TextEditor(QWidget* parent) : QFrame(parent), maximumLength_(kMaxTextLength) {
  setObjectName(QStringLiteral("editorCard"));
  auto* layout = new QVBoxLayout(this);

  editor_ = new LimitedEdit(this);
  editor_->setObjectName(QStringLiteral("editor"));
  editor_->setAccessibleName(QStringLiteral("Text to speak"));
  editor_->setAccessibleDescription(QString::fromUtf8(kEditorPlaceholder));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setFont(editorFont());
  editor_->setTabChangesFocus(true);  // Tab leaves the editor, so the keyboard reaches the controls
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  const int documentMargin = qRound(editor_->document()->documentMargin());
  const int layoutMargin = qMax(0, kInnerMargin - documentMargin);
  layout->setContentsMargins(layoutMargin, layoutMargin, layoutMargin, layoutMargin);
  editor_->viewport()->installEventFilter(this);
  editor_->setAcceptDrops(true);
  layout->addWidget(editor_);

  placeholder_ = new QLabel(QString::fromUtf8(kEditorPlaceholder), this);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setFont(editorFont());
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->setAccessibleName(QString());  // the editor's description already says it
  placeholder_->adjustSize();

  connect(editor_, &QPlainTextEdit::textChanged, this, &TextEditor::updatePlaceholder);
  connect(editor_->document(), &QTextDocument::contentsChange, this, &TextEditor::forwardEdit);
  applyColors();
  updatePlaceholder();
}

void TextEditor::forwardEdit(int position, int removed, int added) {
  if (applyingModelText_) return;
  // The document counts a final paragraph separator that the text does not have; an edit reported
  // over it (as some whole-document changes are) is sent whole.
  const qsizetype newLength = editor_->document()->characterCount() - 1;
  const qsizetype oldLength = newLength - added + removed;
  if (position < 0 || removed < 0 || added < 0 || position + removed > oldLength || position + added > newLength) {
    emit textEdited(editor_->toPlainText());
    return;
  }
  QTextCursor piece(editor_->document());
  piece.setPosition(position);
  piece.setPosition(position + added, QTextCursor::KeepAnchor);
  emit textEditedAt(position, removed, asPlainText(piece.selectedText()));
}

void TextEditor::setText(const QString& text) {
  const QString current = editor_->toPlainText();
  if (current == text) return;
  // Replace only what differs between the common start and the common end.
  qsizetype prefix = 0;
  const qsizetype shorter = qMin(current.size(), text.size());
  while (prefix < shorter && current[prefix] == text[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && current[current.size() - 1 - suffix] == text[text.size() - 1 - suffix]) ++suffix;
  // Never split a surrogate pair between the kept and the replaced part.
  if (prefix > 0 && current[prefix - 1].isHighSurrogate()) --prefix;
  if (suffix > 0 && current[current.size() - suffix].isLowSurrogate()) --suffix;

  applyingModelText_ = true;
  QTextCursor cursor(editor_->document());
  cursor.setPosition(static_cast<int>(prefix));
  cursor.setPosition(static_cast<int>(current.size() - suffix), QTextCursor::KeepAnchor);
  cursor.beginEditBlock();
  cursor.insertText(text.mid(prefix, text.size() - suffix - prefix));
  cursor.endEditBlock();
  applyingModelText_ = false;
  updatePlaceholder();
}

bool TextEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_->viewport()) return QFrame::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move: placePlaceholder(); return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!drag->mimeData()->hasUrls()) return false;  // text drags: the editor's own behaviour
      setDropTargeted(true);
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave:
      if (dropTargeted_) setDropTargeted(false);
      return false;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasUrls()) return false;
      setDropTargeted(false);
      const QList<QUrl> urls = drop->mimeData()->urls();
      if (urls.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();  // accepted whatever the file is; only a document is used
      const QUrl& first = urls.first();
      if (!first.isLocalFile()) return true;
      const QString path = first.toLocalFile();
      if (!documentKindOf(path)) return true;
      emit documentDropped(path);
      return true;
    }
    default: return false;
  }
}

void TextEditor::setDropTargeted(bool targeted) {
  if (dropTargeted_ == targeted) return;
  dropTargeted_ = targeted;
  update();
}

void TextEditor::updatePlaceholder() { placeholder_->setVisible(editor_->document()->isEmpty()); }

void TextEditor::applyColors() { setTextColor(*placeholder_, tertiaryTextColor(palette())); }

void TextEditor::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placePlaceholder();
}

void TextEditor::placePlaceholder() {
  // Exactly where the first typed character goes, so nothing moves on the first key.
  const QRect firstCharacter = editor_->cursorRect(QTextCursor(editor_->document()));
  const QPoint origin = editor_->viewport()->mapTo(this, firstCharacter.topLeft());
  placeholder_->move(origin);
  placeholder_->resize(qMax(0, width() - origin.x() - kInnerMargin), placeholder_->sizeHint().height());
}

void TextEditor::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QFrame::changeEvent(event);
}

void TextEditor::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double borderWidth = dropTargeted_ ? 2.0 : 1.0;
  const double inset = borderWidth / 2;
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
  painter.fillPath(card, palette().color(QPalette::Base));
  QColor border = dropTargeted_ ? accentColor(palette()) : secondaryTextColor(palette());
  if (!dropTargeted_) border.setAlphaF(kIdleBorderOpacity);
  painter.setPen(QPen(border, borderWidth));
  painter.drawPath(card);
}

}  // namespace wendra::ui
