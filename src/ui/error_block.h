#pragma once
// The orange error block: a warning icon and the error's title, and under it a "Details"
// disclosure group with the technical details in selectable monospaced type. The download screen
// shows it plain; the main view shows it as a box (orange wash, rounded corners, a dismiss
// button, details in a scrolling area of limited height). The block hides itself while the title
// is empty, and its details start collapsed each time it appears anew. UI thread only.

#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;

namespace wendra::ui {

class ErrorBlock : public QWidget {
  Q_OBJECT

 public:
  enum class Kind {
    plain,  // download screen: no background, details at full height
    box,    // main view: orange wash, dismiss button, details scroll beyond 100 high
  };

  explicit ErrorBlock(Kind kind, QWidget* parent = nullptr);

  // Shows `title` and `details`; hidden while `title` is empty, the details group hidden while
  // `details` is empty.
  void setError(const QString& title, const QString& details);
  bool isExpanded() const;

 signals:
  // The dismiss button was pressed (box only).
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setExpanded(bool expanded);
  void applyColors();
  void fitDetailsArea();

  const Kind kind_;
  bool expanded_ = false;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* disclosure_ = nullptr;
  QLabel* details_ = nullptr;
  QScrollArea* detailsArea_ = nullptr;  // box only
  QToolButton* dismiss_ = nullptr;      // box only
};

}  // namespace wendra::ui
