#pragma once
// The main window's content: the main view while the model files are ready, the download screen
// in every other downloader state, swapped the moment the state changes (a fresh main view each
// time). When the state becomes ready after the view was made (a download finished), it tells
// the application model that the model files changed. Sets the window's minimum content size:
// 760 × 620 where the screen has room, less on a small screen (a laptop at 125 %, a 1080p screen
// at 200 %), where the editor gives up its height rather than the controls leaving the screen.
// The model must outlive the view. UI thread only.

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace wendra {
class AppModel;
}

namespace wendra::ui {

class MainView;

class RootView : public QWidget {
  Q_OBJECT

 public:
  explicit RootView(AppModel& model, QWidget* parent = nullptr);

  // The current screen: a MainView or a DownloadView.
  QWidget* screen() const { return screen_; }
  // The main view when it is the current screen, else null.
  MainView* mainView() const;

 signals:
  // A new screen was put in place (a MainView or a DownloadView).
  void screenChanged(QWidget* screen);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showScreenForState();
  // Sets the minimum for the window's current screen and keeps the window on it.
  void fitToScreen();
  // fitToScreen, when the window manager's frame differs from the one the last fit allowed for or
  // the frame is not on the screen.
  void fitToNewFrame();

  AppModel& model_;
  QPointer<QWidget> screen_;
  bool watchingScreen_ = false;
  bool watchingFrame_ = false;
  QSize fittedFrame_;  // the window manager's frame the last fit allowed for
};

// The window's minimum content size where the screen has room.
inline constexpr int kMinimumContentWidth = 760;
inline constexpr int kMinimumContentHeight = 620;

// The minimum content size on a screen whose usable area is `available`, where the window adds
// `chrome` (frame, title bar, menu bar) around the content: the usual minimum, or what fits, but
// never less than `layoutMinimum`, below which the content's own layout cannot go.
QSize minimumContentSize(QSize available, QSize chrome, QSize layoutMinimum);

}  // namespace wendra::ui
