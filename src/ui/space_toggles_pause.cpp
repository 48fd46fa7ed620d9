#include "ui/space_toggles_pause.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "model/app_model.h"

namespace wendra::ui {

SpaceTogglesPause::SpaceTogglesPause(QWidget& window, AppModel& model, QObject* parent)
    : QObject(parent), window_(window), model_(model) {}

bool SpaceTogglesPause::takesSpace(const QWidget* focused) {
  if (focused == nullptr) return false;
  if (const auto* combo = qobject_cast<const QComboBox*>(focused)) return combo->isEditable();
  if (const auto* lineEdit = qobject_cast<const QLineEdit*>(focused)) return !lineEdit->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focused)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(focused)) return !rich->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(focused) != nullptr;
}

bool SpaceTogglesPause::eventFilter(QObject* watched, QEvent* event) {
  // Key presses reach the filter once per widget they are delivered to; only the first delivery
  // (to the focus widget, or to the window when nothing has the focus) counts.
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  QWidget* focused = QApplication::focusWidget();
  if (watched != (focused ? static_cast<QObject*>(focused) : static_cast<QObject*>(&window_))) return false;
  if (focused != nullptr && focused->window() != &window_) return false;  // a sheet or another window
  if (!model_.isPlaying() || takesSpace(focused)) return false;
  if (!key->isAutoRepeat()) model_.togglePause();
  return true;
}

}  // namespace wendra::ui
