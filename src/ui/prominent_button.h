#pragma once
// A push button in the prominent style: filled with a tint (the accent colour unless told
// otherwise), its label and icon in a colour that reads on the tint. Used for the one action a
// screen leads to: "Download model", "Resume", "Speak" (and "Stop", tinted red). Behaves like any
// QPushButton: focus, Space/Return, accessible name from its text. UI thread only.

#include <QColor>
#include <QPushButton>

namespace wendra::ui {

class ProminentButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ProminentButton(const QString& text = {}, QWidget* parent = nullptr);

  // The fill; an invalid colour means the palette's accent colour.
  void setTint(const QColor& tint);
  QColor tint() const;
  // A large control: taller, with more room around the label.
  void setLarge(bool large);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tint_;
  bool large_ = false;
};

}  // namespace wendra::ui
