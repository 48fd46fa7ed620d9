#pragma once
// What screen readers are told where Qt 6.4's own accessibility leaves them short on Linux
// (AT-SPI, as Orca reads it):
//  - a picker (QComboBox) is read with its current choice as its value, and a new choice made with
//    the arrow keys is announced (Qt 6.4 offers neither the selection nor the value text);
//  - a slider whose positions stand for other numbers reports those numbers (the speed as 1.05,
//    not as position 21);
//  - a widget can be given the role it plays (a link, a group), and a notice (an error, the end
//    of a job) can be announced when it appears or changes, as Orca speaks notifications.
// The settings are properties of the widgets; one interface factory, installed by the first call,
// reads them. Call these before anything else touches the widget's accessibility (even its
// accessible name): Qt keeps the first interface it made. UI thread only.

#include <QAccessible>

class QComboBox;
class QSlider;
class QWidget;

namespace wendra::ui {

// `widget` is read with `role` (and, for a label, its text as its name).
void setAccessibleRole(QWidget& widget, QAccessible::Role role);
// `picker` reads its current choice as its value and announces a choice made while it has the focus.
void makeAccessiblePicker(QComboBox& picker);
// `slider` reports its position divided by `positionsPerUnit` as its value.
void setAccessibleValueScale(QSlider& slider, double positionsPerUnit);
// Announces `notice` (given the notification role) as it reads now.
void announce(QWidget& notice);

}  // namespace wendra::ui
