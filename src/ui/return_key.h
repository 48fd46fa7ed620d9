#pragma once
// Return (and Enter) press the focused button, as on Linux desktops, in every part of the window
// and its sheets: Qt leaves that to Space outside dialogs, and inside a dialog sends Return to the
// default button instead. A sheet's default button still takes Return while the focus is on
// something that is not a button. UI thread only.

class QWidget;

namespace wendra::ui {

// Installs the rule on `root` for every button inside it; the filter is owned by `root`.
void pressFocusedButtonOnReturn(QWidget& root);

}  // namespace wendra::ui
