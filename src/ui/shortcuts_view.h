#pragma once
// Help › Keyboard Shortcuts: a window that lists every keyboard shortcut of the application, as
// GNOME and KDE applications have: one group per menu (each command with its keys, taken from the
// menu bar's own actions, so the list cannot drift from what the keys do), then the keys that
// belong to no menu item. A window-modal dialog of fixed size with "Done", deleted when it closes.
// UI thread only.

#include <QDialog>
#include <QString>
#include <vector>

class QMenuBar;
class QTreeWidget;

namespace wendra::ui {

struct ShortcutEntry {
  QString command;
  QString keys;  // in the platform's words, several separated by ", "
};

struct ShortcutGroup {
  QString title;
  std::vector<ShortcutEntry> entries;
};

// The menus of `bar` with the items that have a shortcut, in menu order ("&" marks taken out).
std::vector<ShortcutGroup> shortcutsOf(const QMenuBar& bar);

class ShortcutsView : public QDialog {
  Q_OBJECT

 public:
  ShortcutsView(std::vector<ShortcutGroup> groups, QWidget* parent = nullptr);

  QTreeWidget* list() const { return list_; }

 private:
  QTreeWidget* list_ = nullptr;
};

}  // namespace wendra::ui
