#pragma once
// Space pauses and resumes speech in the main window, as in media players, while speech is
// audible or paused and the keyboard focus is not in a text field (where Space is typing). The
// "Speech" menu's Pause item has its own shortcut that works everywhere, the editor included.
//
// Installed on the application as an event filter by the application object, which owns it; the
// window and the model must outlive it. UI thread only.

#include <QObject>

class QWidget;

namespace wendra {
class AppModel;
}

namespace wendra::ui {

class SpaceTogglesPause : public QObject {
  Q_OBJECT

 public:
  SpaceTogglesPause(QWidget& window, AppModel& model, QObject* parent = nullptr);

  // Whether Space typed into `focused` is typing rather than a command.
  static bool takesSpace(const QWidget* focused);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  AppModel& model_;
};

}  // namespace wendra::ui
