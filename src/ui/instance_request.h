#pragma once
// What one start of `wendra-tts` asks of the application (show the window, speak the selection,
// open a file, …), read from its arguments and environment, and its form as a call of the
// org.freedesktop.Application interface. A second start sends that call to the running instance;
// the first start carries the request out itself. Plain values; any thread.

#include <optional>
#include <stdexcept>

#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace wendra::ui {

struct InstanceRequest {
  enum class Action { show, speakSelection, speakClipboard, stop, pauseResume, speakText, open };
  Action action = Action::show;
  QString text;              // speakText: what to say
  QStringList files;         // open: absolute paths of the files named
  QVariantMap platformData;  // "activation-token" / "desktop-startup-id", for raising the window
};

struct StartOptions {
  InstanceRequest request;
  bool help = false;
  bool version = false;
  // Started by the session bus for a call to the application's name: the call says what to do.
  bool busActivated = false;
};

struct StartUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The arguments after the program name, with Qt's own options already taken out. Relative file
// names are made absolute against `workingDir`. Throws StartUsageError.
StartOptions parseStartArguments(const QStringList& arguments, const QString& workingDir);

// The second start's activation token (Wayland's XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID)
// under the keys org.freedesktop.Application defines.
QVariantMap platformDataFromEnvironment();

// The action names of ActivateAction, also the desktop entry's action ids.
inline constexpr const char* kSpeakSelectionAction = "speak-selection";
inline constexpr const char* kSpeakClipboardAction = "speak-clipboard";
inline constexpr const char* kStopAction = "stop";
inline constexpr const char* kPauseResumeAction = "pause-resume";
inline constexpr const char* kSpeakTextAction = "speak-text";  // one string parameter

// `request` as a call to the application object of `service`.
QDBusMessage applicationCall(const InstanceRequest& request, const QString& service);

// The request of ActivateAction(`name`, `parameter`); none for an unknown name or a parameter
// that does not fit the action.
std::optional<InstanceRequest> requestForAction(const QString& name, const QVariantList& parameter);

inline constexpr const char* kApplicationObjectPath = "/org/wendra_tts/WendraTTS";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

}  // namespace wendra::ui
