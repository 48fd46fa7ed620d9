/*
 * Gives chosen widgets custom accessibility interfaces. Each public setter marks a widget with a
 * dynamic property and installs, once per process, a factory that Qt asks when it creates an
 * interface for an object. makeInterface reads those properties in a fixed order (picker flag,
 * slider scale, role) and returns nullptr otherwise, so Qt falls back to its own interface. The
 * picker creates its item interfaces lazily, registers them with Qt's cache and deletes them in
 * its destructor.
 */
#include "ui/accessibility.h"

#include <vector>

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QSlider>

namespace wendra::ui {

namespace {

// The property values are an int role, a bool for pickers and a double scale for sliders.
const char* const kRoleProperty = "wendraAccessibleRole";
const char* const kPickerProperty = "wendraAccessiblePicker";
const char* const kScaleProperty = "wendraAccessibleScale";

// A widget read with another role. Buttons keep their press action (a link is followed with it).
class RoleAccessible : public QAccessibleWidget {
 public:
  RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  // Named by its own text (Qt would take a surrounding group box's title first).
  QString text(QAccessible::Text type) const override {
    // An explicit accessible name wins; only an empty one falls back to the label's or button's
    // own text.
    if (type != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(type);
    if (const auto* label = qobject_cast<const QLabel*>(widget())) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget())) return button->text();
    return QAccessibleWidget::text(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Buttons report pressed, checkable and checked, so a toggle keeps its state under the new
    // role.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget())) {
      state.pressed = button->isDown();
      state.checkable = button->isCheckable();
      state.checked = button->isChecked();
    }
    return state;
  }
  QStringList actionNames() const override {
    if (qobject_cast<QAbstractButton*>(widget())) return {pressAction()};
    return QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (button && action == pressAction()) {
      // click() performs the whole press, emitting the button's signals as a real press would.
      button->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

// Declared ahead because each item holds a reference to its picker and calls into it.
class PickerAccessible;

// One choice of a picker: not a QObject, so it is registered with the cache by its picker.
class PickerItemAccessible : public QAccessibleInterface {
 public:
  // The item keeps a reference to its picker, which deletes its items in its own destructor.
  PickerItemAccessible(const PickerAccessible& picker, int row) : picker_(picker), row_(row) {}

  bool isValid() const override;
  // With no QObject, Qt cannot look the item up by object, which is why the picker registers it.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text type) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override;

 private:
  const PickerAccessible& picker_;
  const int row_;
};

// A picker whose value is its current choice (as text, which is where Orca looks for it), with
// its choices as children so that a new choice can be announced as the focused one.
class PickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit PickerAccessible(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}
  // Only items that child() created and registered are in items_; the rest are nullptr and
  // skipped.
  ~PickerAccessible() override {
    for (QAccessibleInterface* item : items_) {
      if (item) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(item));
    }
  }

  QComboBox* picker() const { return static_cast<QComboBox*>(widget()); }

  // Exposing the text interface is what lets a screen reader read the current choice as text.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  // On Linux a combo box is named by its current choice; its label comes through the buddy relation.
  QString text(QAccessible::Text type) const override {
    // Name and Value are both the current choice, e.g. "English".
    if (type == QAccessible::Name || type == QAccessible::Value) return picker()->currentText();
    return QAccessibleWidget::text(type);
  }
  int childCount() const override { return picker()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= picker()->count()) return nullptr;
    // items_ grows to the picker's count and never shrinks; it is mutable because child() is
    // const. Asking for child(1) of three choices creates only item 1.
    if (items_.size() < static_cast<std::size_t>(picker()->count())) items_.resize(picker()->count(), nullptr);
    if (!items_[index]) {
      items_[index] = new PickerItemAccessible(*this, index);
      QAccessible::registerAccessibleInterface(items_[index]);
    }
    return items_[index];
  }
  // Only items already created can match, which covers every item Qt has been handed.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == child) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    // Both actions open the list of choices.
    if (action == showMenuAction() || action == pressAction()) picker()->showPopup();
  }

  // QAccessibleTextInterface: the current choice, read only.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // For "English", text(0, 3) is "Eng".
  QString text(int startOffset, int endOffset) const override {
    return picker()->currentText().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(picker()->currentText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    return {};
  }

 private:
  // Indexed by row, nullptr until child(row) first asks for it.
  mutable std::vector<QAccessibleInterface*> items_;
};

// items_ is never shrunk, so this row check is what makes an item for a removed choice invalid.
bool PickerItemAccessible::isValid() const { return picker_.isValid() && row_ < picker_.picker()->count(); }
QWindow* PickerItemAccessible::window() const { return picker_.window(); }
QAccessibleInterface* PickerItemAccessible::parent() const { return const_cast<PickerAccessible*>(&picker_); }
QString PickerItemAccessible::text(QAccessible::Text type) const {
  return type == QAccessible::Name && isValid() ? picker_.picker()->itemText(row_) : QString();
}
// Items have no geometry of their own and report the picker's rectangle.
QRect PickerItemAccessible::rect() const { return picker_.rect(); }
QAccessible::State PickerItemAccessible::state() const {
  QAccessible::State state;
  state.selectable = true;
  state.focusable = true;
  // Only the current row is selected, and it counts as focused only while the picker has focus.
  if (isValid() && picker_.picker()->currentIndex() == row_) {
    state.selected = true;
    state.focused = picker_.picker()->hasFocus();
  }
  return state;
}

// A slider whose positions stand for other numbers: reports (and takes) those numbers.
class ScaledSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  // With 100 positions per unit, position 150 is reported as 1.50.
  ScaledSliderAccessible(QSlider* slider, double positionsPerUnit)
      : QAccessibleWidget(slider, QAccessible::Slider), scale_(positionsPerUnit) {}

  QSlider* slider() const { return static_cast<QSlider*>(widget()); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text type) const override {
    if (type == QAccessible::Value) return QString::number(slider()->value() / scale_, 'f', 2);
    return QAccessibleWidget::text(type);
  }
  QVariant currentValue() const override { return slider()->value() / scale_; }
  // Values are rounded to the nearest position: 1.234 × 100 = 123.4 gives 123.
  void setCurrentValue(const QVariant& value) override { slider()->setValue(qRound(value.toDouble() * scale_)); }
  QVariant maximumValue() const override { return slider()->maximum() / scale_; }
  QVariant minimumValue() const override { return slider()->minimum() / scale_; }
  QVariant minimumStepSize() const override { return slider()->singleStep() / scale_; }

 private:
  const double scale_;
};

// The class name Qt passes is not used; only the widget's properties decide.
QAccessibleInterface* makeInterface(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (auto* picker = qobject_cast<QComboBox*>(widget); picker && picker->property(kPickerProperty).toBool()) {
    return new PickerAccessible(picker);
  }
  if (auto* slider = qobject_cast<QSlider*>(widget); slider && slider->property(kScaleProperty).isValid()) {
    return new ScaledSliderAccessible(slider, slider->property(kScaleProperty).toDouble());
  }
  if (const QVariant role = widget->property(kRoleProperty); role.isValid()) {
    return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
  }
  return nullptr;
}

void installFactory() {
  // A function-local static runs its initializer once, even with concurrent callers, so the
  // factory is installed a single time.
  static const bool installed = [] {
    QAccessible::installFactory(makeInterface);
    return true;
  }();
  (void)installed;
}

}  // namespace

void setAccessibleRole(QWidget& widget, QAccessible::Role role) {
  installFactory();
  widget.setProperty(kRoleProperty, static_cast<int>(role));
}

void makeAccessiblePicker(QComboBox& picker) {
  installFactory();
  picker.setProperty(kPickerProperty, true);
  // The picker is the connection's context, so the lambda is disconnected when the picker is
  // destroyed and the captured reference is never used after that.
  QObject::connect(&picker, &QComboBox::currentIndexChanged, &picker, [&picker](int index) {
    // Nothing is sent for an empty selection (-1), an unfocused picker or when no assistive tool
    // is listening.
    if (index < 0 || !picker.hasFocus() || !QAccessible::isActive()) return;
    // Announced as the newly focused choice: Orca reads it at once.
    QAccessibleEvent focus(&picker, QAccessible::Focus);
    // The event then refers to choice `index`, which Qt resolves through PickerAccessible::child.
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
  });
}

void setAccessibleValueScale(QSlider& slider, double positionsPerUnit) {
  installFactory();
  slider.setProperty(kScaleProperty, positionsPerUnit);
}

void announce(QWidget& notice) {
  // A role set earlier is kept; otherwise the widget is marked as a notification.
  if (!notice.property(kRoleProperty).isValid()) setAccessibleRole(notice, QAccessible::Notification);
  // A hidden widget is not announced; calling again once it is shown sends the event.
  if (!notice.isVisible() || !QAccessible::isActive()) return;
  // Orca speaks a notification when it becomes showing; the widget itself stays as it is.
  QAccessibleEvent shown(&notice, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

}  // namespace wendra::ui
