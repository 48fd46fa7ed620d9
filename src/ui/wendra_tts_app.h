#pragma once
// The application object: creates the one application model of the process and keeps it until
// the end, opens the main window ("Wendra TTS", with the root view as its content), and installs
// the two ways of driving speech without the window's controls: the "Speech" menu with its
// shortcuts (Ctrl+Return, Ctrl+Shift+Return, Ctrl+P, Ctrl+.) and the tray item. Also the usual
// File and Edit menus (Edit with Find in the editor: Ctrl+F, F3, Shift+F3) and a Help menu.
//
// Where a system tray exists, closing the window keeps the app running in the tray; where none
// exists, closing the window quits. Quit (File menu, Ctrl+Q, the tray's menu) always ends the
// process. A tray that appears after the start (a panel started later) gets the item too. Ownership: owns the model,
// the window and the tray item; the window is destroyed before the model. UI thread only.

#include <memory>
#include <utility>
#include <vector>

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "model/app_model.h"
#include "ui/instance_request.h"

class QMenu;

namespace wendra::ui {

class RootView;
class SpaceTogglesPause;

class WendraTTSApp : public QObject {
  Q_OBJECT

 public:
  // `setup` builds the model (tests pass their folders, audio output and dialogs); the app
  // supplies the dialogs the setup leaves empty.
  explicit WendraTTSApp(AppModelSetup setup = {}, QObject* parent = nullptr);
  ~WendraTTSApp() override;

  AppModel& model() { return *model_; }
  QMainWindow& window() { return *window_; }
  RootView& rootView() { return *rootView_; }

  // File › Open… (Ctrl+O) and File › Export Audio… (Ctrl+E).
  QAction& openAction() { return *open_; }
  QAction& exportAction() { return *export_; }
  // The "Speech" menu's commands.
  QAction& speakAction() { return *speak_; }
  QAction& stopAction() { return *stop_; }
  QAction& speakClipboardAction() { return *speakClipboard_; }
  // "Pause"/"Resume" (Ctrl+P; Space outside text fields while speech plays) and "Speak from
  // Cursor" (Ctrl+Shift+Return).
  QAction& pauseAction() { return *pause_; }
  QAction& speakFromCursorAction() { return *speakFromCursor_; }
  // Previous/Next Sentence (Alt+Left/Right) and Previous/Next Paragraph (Alt+Up/Down), available
  // while listening where there is somewhere to go.
  QAction& jumpAction(AppModel::Jump jump) {
    for (auto& [kind, action] : jumpActions_) {
      if (kind == jump) return *action;
    }
    return *jumpActions_.front().second;
  }
  // Help › Keyboard Shortcuts (Ctrl+?) and Help › About Wendra TTS: each opens its window-modal
  // dialog over the window (helpDialog()), closing the other.
  QAction& shortcutsAction() { return *shortcuts_; }
  QAction& aboutAction() { return *about_; }
  QDialog* helpDialog() const { return helpDialog_; }
  // The tray item's menu: "Speak clipboard", "Speak selection", "Previous sentence", "Pause" (or
  // "Resume"), "Next sentence", "Stop", "Show Wendra TTS", "Quit". Pause is available while speech
  // plays, Stop while a job runs or speech plays, the jumps where they lead somewhere; no item
  // shows a shortcut, since the window's shortcuts do nothing from the tray.
  QMenu& trayMenu() { return *trayMenu_; }
  // The tray item was clicked: a left click (Trigger) shows the window, or hides it when it shows;
  // the right click opens the menu by itself.
  void trayActivated(QSystemTrayIcon::ActivationReason reason);
  // The tray item, or null where the desktop has no tray.
  QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }

  // Shows the window (again), raised and focused: a later start or the tray asked for it. The
  // platform data of org.freedesktop.Application may carry the asking start's activation token.
  void showWindow(const QVariantMap& platformData = {});
  // Ends the application, window and tray item alike.
  void quit();

  // Does what a start of wendra-tts or a D-Bus peer asked (see InstanceRequest). Speech requests
  // leave the window as it is, hidden in the tray included, but show it where there is no tray
  // (there would be no other way back to it) and when the request failed (its error is there).
  void carryOut(const InstanceRequest& request);

 private:
  void buildMenus();
  void buildTray();
  void showTrayIcon();
  std::optional<QString> askSavePath();
  std::optional<QString> askOpenPath();
  std::optional<QString> askExportPath();
  void sayOnce(const QString& message);
  void showShortcuts();
  void showAbout();

  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QMainWindow> window_;
  RootView* rootView_ = nullptr;  // owned by the window
  QAction* open_ = nullptr;
  QAction* export_ = nullptr;
  QAction* speak_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* speakClipboard_ = nullptr;
  QAction* pause_ = nullptr;
  QAction* speakFromCursor_ = nullptr;
  std::vector<std::pair<AppModel::Jump, QAction*>> jumpActions_;
  QAction* shortcuts_ = nullptr;
  QAction* about_ = nullptr;
  QPointer<QDialog> helpDialog_;
  std::unique_ptr<SpaceTogglesPause> spaceTogglesPause_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  QTimer trayWatch_;  // runs while no tray exists
  bool quitting_ = false;
  QString exportFolder_;  // where the last export of this run went; the export dialog starts there
};

// The file dialog's choices for "Save WAV…": WAV files only, "speech.wav" proposed, ".wav" added
// when the name has none (so the dialog asks before replacing a file of the completed name).
inline constexpr const char* kProposedWavName = "speech.wav";
// The export dialog's: one filter per format, Ogg Opus first (the smallest file that sounds right);
// the chosen filter's suffix is added when the name has none.
// With a document open the export proposes the document's name ("guide.pdf" → "guide.opus").
inline constexpr const char* kProposedExportName = "speech.opus";
QString proposedExportName(const QString& documentName, const QString& suffix);

// "guide.pdf — Wendra TTS" while the editor holds a document's text, else the application's name.
QString windowTitle(const QString& documentName);

}  // namespace wendra::ui
