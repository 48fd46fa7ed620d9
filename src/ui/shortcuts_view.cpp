/*
 * Collects the shortcuts from a menu bar's actions and shows them in a two-column tree on a sheet
 * frame. shortcutsOf walks each top-level menu in order, keeps only items with at least one key
 * sequence and drops menus left empty; ShortcutsView turns each group into a bold, unselectable
 * heading with its commands beneath it.
 */
#include "ui/shortcuts_view.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/sheet_frame.h"

namespace wendra::ui {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 560;
constexpr int kMargin = 20;
constexpr int kSpacing = 12;

// Drops the mnemonic marks but keeps escaped ampersands: "Save && &Quit" becomes "Save \x01
// &Quit", then "Save \x01 Quit", then "Save & Quit".
QString withoutMnemonic(QString label) {
  label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  label.remove(u'&');
  label.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return label;
}

}  // namespace

std::vector<ShortcutGroup> shortcutsOf(const QMenuBar& bar) {
  std::vector<ShortcutGroup> groups;
  for (QAction* top : bar.actions()) {
    QMenu* menu = top->menu();
    // Actions on the bar without a submenu have no items to list.
    if (!menu) continue;
    ShortcutGroup group{withoutMnemonic(top->text()), {}};
    for (QAction* action : menu->actions()) {
      if (action->isSeparator() || action->shortcuts().isEmpty()) continue;
      QStringList keys;
      for (const QKeySequence& key : action->shortcuts()) keys.push_back(key.toString(QKeySequence::NativeText));
      // Two sequences that read the same in native text are listed once.
      keys.removeDuplicates();
      group.entries.push_back({withoutMnemonic(action->text()), keys.join(QStringLiteral(", "))});
    }
    if (!group.entries.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

ShortcutsView::ShortcutsView(std::vector<ShortcutGroup> groups, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("shortcutsSheet"));
  const SheetFrame frame =
      buildSheetFrame(*this, QStringLiteral("Keyboard Shortcuts"), QSize(kWidth, kHeight), kMargin, kSpacing);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("shortcutsList"));
  list_->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setAlternatingRowColors(false);
  for (const ShortcutGroup& group : groups) {
    auto* heading = new QTreeWidgetItem(list_, {group.title});
    QFont bold = heading->font(0);
    bold.setBold(true);
    heading->setFont(0, bold);
    heading->setFirstColumnSpanned(true);
    // Enabled but not selectable, so selection lands only on command rows.
    heading->setFlags(Qt::ItemIsEnabled);
    for (const ShortcutEntry& entry : group.entries) new QTreeWidgetItem(heading, {entry.command, entry.keys});
  }
  // Groups cannot be collapsed or expanded by the user, so all of them are opened here once.
  list_->expandAll();
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // Off, so the Command column alone takes the spare width while Keys fits its text.
  list_->header()->setStretchLastSection(false);
  frame.column->addWidget(list_, 1);
  frame.done->setFocus();
}

}  // namespace wendra::ui
