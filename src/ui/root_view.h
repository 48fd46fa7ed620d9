#pragma once
// The main window's content: the main view while the model files are ready, the download screen
// in every other downloader state, swapped the moment the state changes (a fresh main view each
// time). When the state becomes ready after the view was made (a download finished), it tells
// the application model that the model files changed. Sets the window's minimum content size.
// The model must outlive the view. UI thread only.

#include <QPointer>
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

 private:
  void showScreenForState();

  AppModel& model_;
  QPointer<QWidget> screen_;
};

// The window's minimum content size.
inline constexpr int kMinimumContentWidth = 760;
inline constexpr int kMinimumContentHeight = 620;

}  // namespace wendra::ui
