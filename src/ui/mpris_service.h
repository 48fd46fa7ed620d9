#pragma once
// The window's face on the session bus for media keys, headsets and the desktop's media controls:
// MPRIS (`org.mpris.MediaPlayer2` and `org.mpris.MediaPlayer2.Player` at /org/mpris/MediaPlayer2,
// under the bus name org.mpris.MediaPlayer2.wendra_tts, or ….instance<pid> when another Wendra
// holds it). Play resumes, Pause pauses, PlayPause toggles, Stop stops; there is no track list,
// seeking or volume. PlaybackStatus is "Playing" while speech is audible or due, "Paused" while
// paused, "Stopped" otherwise; the title in Metadata is the beginning of the part being heard.
// Property changes are announced with org.freedesktop.DBus.Properties.PropertiesChanged.
//
// Ownership: main() owns it beside the instance service, on the same session connection; it
// registers on the connection it is given and unregisters when destroyed. Without a session bus
// (a bare console, CI) it does nothing. The model must outlive it. UI thread only; QtDBus delivers the calls there.

#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace wendra {
class AppModel;
}

namespace wendra::ui {

class MprisService : public QObject {
  Q_OBJECT

 public:
  // `raise` shows the window (the Raise method).
  MprisService(AppModel& model, QDBusConnection connection, std::function<void()> raise, QObject* parent = nullptr);
  ~MprisService() override;

  // The bus name taken, or empty when none could be (no bus, or it refused).
  const QString& busName() const { return busName_; }

  AppModel& model() { return model_; }
  void raise() const { raise_(); }
  QString playbackStatus() const;
  QVariantMap metadata() const;

 private:
  // Tells the bus which Player properties changed (the status, what may be called, the title).
  void announcePlayerChanges();

  AppModel& model_;
  QDBusConnection connection_;
  std::function<void()> raise_;
  QString busName_;
};

inline constexpr const char* kMprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.wendra_tts";

}  // namespace wendra::ui
