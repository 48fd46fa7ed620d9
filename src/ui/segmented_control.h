#pragma once
// A row of mutually exclusive segments, one of them selected, each standing for an integer value
// (the quality control: "Fast (4 steps)" = 4, "Standard (8 steps)" = 8). The segments are
// checkable buttons in an exclusive QButtonGroup, so Tab reaches them and Space or the arrow keys
// choose; each is named by its label for assistive technology. UI thread only.

#include <QButtonGroup>
#include <QWidget>

namespace wendra::ui {

class SegmentedControl : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedControl(QWidget* parent = nullptr);

  void addSegment(const QString& label, int value);
  // The selected segment's value; -1 when none is selected.
  int value() const;
  // Selects the segment with `value` (none when no segment has it) without emitting valueChanged.
  void setValue(int value);

 signals:
  // The user selected another segment.
  void valueChanged(int value);

 private:
  void updateTabStop();

  QButtonGroup group_;
};

}  // namespace wendra::ui
