#pragma once
// Stops the text cursor's blinking once nobody has touched the keyboard or the mouse for a while,
// and starts it again at the next input, as GNOME does (its cursor-blink-timeout). The blink is
// the only thing that wakes an idle window: a Qt timer twice a second for as long as the editor
// has focus, which keeps a laptop's CPU from resting for good.
//
// Owned by main for the life of the application; UI thread only. It changes the application-wide
// cursor flash time and gives the desktop's own back when blinking resumes or it is destroyed.

#include <chrono>

#include <QObject>
#include <QTimer>

namespace wendra::ui {

class CursorBlinkTimeout : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

  explicit CursorBlinkTimeout(std::chrono::milliseconds timeout = kDefaultTimeout, QObject* parent = nullptr);
  ~CursorBlinkTimeout() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void resumeBlinking();

  int flashTime_;  // the desktop's, in milliseconds; 0 when it does not blink at all
  bool stopped_ = false;
  QTimer idle_;
};

}  // namespace wendra::ui
