/*
 * Implements the find bar as a row of widgets over a QPlainTextEdit it does not own. open and
 * close show and hide the row and move the focus between the field and the editor. find runs a
 * QTextDocument search from the editor's cursor and wraps once to the start or end; a match
 * becomes the editor's text cursor. setNotFound shows the "Not found" line and announces it only
 * when it first appears. One event filter, installed on both the field and the bar, turns Escape
 * into close and Return or Enter in the field into a search.
 */
#include "ui/find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "ui/accessibility.h"
#include "ui/look.h"

namespace wendra::ui {

FindBar::FindBar(QPlainTextEdit& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  setObjectName(QStringLiteral("findBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* name = new QLabel(QStringLiteral("Find"), this);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("findField"));
  field_->setAccessibleName(QStringLiteral("Find"));
  field_->setClearButtonEnabled(true);
  // The label's buddy hands its focus to the field and ties the two together for assistive
  // technology.
  name->setBuddy(field_);
  previous_ = new QPushButton(QStringLiteral("Previous"), this);
  previous_->setObjectName(QStringLiteral("findPrevious"));
  // The key is given as an accessible description so screen readers can tell it, since the buttons
  // carry no shortcut of their own.
  previous_->setAccessibleDescription(QStringLiteral("Shift+F3"));
  next_ = new QPushButton(QStringLiteral("Next"), this);
  next_->setObjectName(QStringLiteral("findNext"));
  next_->setAccessibleDescription(QStringLiteral("F3"));
  notFound_ = new QLabel(QStringLiteral("Not found"), this);
  notFound_->setObjectName(QStringLiteral("findNotFound"));
  notFound_->setFont(styledFont(TextStyle::caption));
  setAccessibleRole(*notFound_, QAccessible::Notification);
  notFound_->setVisible(false);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("findClose"));
  close_->setAccessibleName(QStringLiteral("Close Find"));
  close_->setToolTip(QStringLiteral("Close Find (Escape)"));
  close_->setAutoRaise(true);
  close_->setFocusPolicy(Qt::StrongFocus);
  row->addWidget(name);
  row->addWidget(field_, 1);
  row->addWidget(notFound_);
  row->addWidget(previous_);
  row->addWidget(next_);
  row->addWidget(close_);

  connect(previous_, &QPushButton::clicked, this, &FindBar::findPrevious);
  connect(next_, &QPushButton::clicked, this, &FindBar::findNext);
  connect(close_, &QToolButton::clicked, this, &FindBar::close);
  // textEdited, unlike textChanged, is not emitted by the setText in open, so only the user's
  // typing hides a stale "Not found".
  connect(field_, &QLineEdit::textEdited, this, [this] { setNotFound(false); });
  field_->installEventFilter(this);
  // The bar itself is watched too, so a key press that reaches the bar, and not only the field,
  // can close it.
  installEventFilter(this);
  applyColors();
  setVisible(false);
}

void FindBar::open() {
  // A selection within one line is what the user most likely wants to find.
  const QString selected = editor_.textCursor().selectedText();
  // selectedText marks block breaks with U+2029, so a selection without it lies in one line; a
  // selection spanning lines leaves the field's earlier text.
  if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) field_->setText(selected);
  setNotFound(false);
  setVisible(true);
  field_->setFocus(Qt::ShortcutFocusReason);
  // Selecting all of the field lets new typing replace the old search text.
  field_->selectAll();
}

void FindBar::close() {
  setVisible(false);
  setNotFound(false);
  editor_.setFocus(Qt::OtherFocusReason);
}

bool FindBar::findNext() { return find(false); }

bool FindBar::findPrevious() { return find(true); }

bool FindBar::find(bool backward) {
  if (field_->text().isEmpty()) {
    // An empty field has nothing to search for. The bar is opened, taking a one-line selection if
    // there is one, and the call reports no match without showing "Not found".
    open();
    return false;
  }
  const QString wanted = field_->text();
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  QTextDocument* document = editor_.document();
  // Given a cursor, the search starts at the selection's end going forward or at its start going
  // back, so pressing Next again moves past the match just selected.
  QTextCursor found = document->find(wanted, editor_.textCursor(), flags);
  if (found.isNull()) {
    // Round the end (or the start) of the text, as long documents are searched.
    QTextCursor from(document);
    if (backward) from.movePosition(QTextCursor::End);
    found = document->find(wanted, from, flags);
  }
  setNotFound(found.isNull());
  if (found.isNull()) return false;
  // Selecting the match replaces the user's selection and moves the editor's cursor to it.
  editor_.setTextCursor(found);
  editor_.ensureCursorVisible();
  return true;
}

void FindBar::setNotFound(bool notFound) {
  const bool appears = notFound && notFound_->isHidden();
  notFound_->setVisible(notFound);
  if (appears) announce(*notFound_);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only a bare Escape closes the bar; Escape with modifiers goes on to its normal handling.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      close();
      return true;
    }
    if (watched == field_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // Shift selects a backward search; the event is consumed so the line edit does not also
      // handle Return.
      find(key->modifiers() & Qt::ShiftModifier);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FindBar::applyColors() {
  // Both colors come from the current palette and warning color, so they are set again on each
  // palette change.
  close_->setIcon(tintedIcon(QStringLiteral("xmark-circle"), secondaryTextColor(palette())));
  setTextColor(*notFound_, warningOrange());
}

void FindBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

}  // namespace wendra::ui
