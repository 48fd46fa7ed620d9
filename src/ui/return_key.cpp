/*
 * Makes Return or Enter click the focused, enabled button inside a root widget, using an event
 * filter on the root that is parented to it and so lives as long as the root does.
 */
#include "ui/return_key.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace wendra::ui {

namespace {

// Sees the key presses that the focused widget left unhandled on their way up to `root`.
class ReturnPressesButton : public QObject {
 public:
  explicit ReturnPressesButton(QWidget& root) : QObject(&root), root_(root) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events other than key presses go on unchanged.
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Only a bare Return or Enter counts; the keypad modifier is ignored so that numpad Enter
    // works too.
    if (!isReturn || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!button || !button->isEnabled() || !root_.isAncestorOf(button)) return false;
    button->click();
    // Returning true consumes the key, so it doesn't also trigger anything further up.
    return true;
  }

 private:
  QWidget& root_;
};

}  // namespace

void pressFocusedButtonOnReturn(QWidget& root) { root.installEventFilter(new ReturnPressesButton(root)); }

}  // namespace wendra::ui
