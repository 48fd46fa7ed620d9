#pragma once
// The window's face on the session bus for media keys, headsets and the desktop's media controls:
// MPRIS (`org.mpris.MediaPlayer2` and `org.mpris.MediaPlayer2.Player` at /org/mpris/MediaPlayer2,
// under the bus name org.mpris.MediaPlayer2.wendra_tts, or ….instance<pid> when another Wendra
// holds it). Play resumes, Pause pauses, PlayPause toggles, Stop stops; Next and Previous go to the
// next and previous sentence, Seek and SetPosition to the sentence at that time, and Position is
// the time heard (all while listening); there is no track list or volume. PlaybackStatus is
// "Playing" while speech is audible or due, "Paused" while paused, "Stopped" otherwise; the title
// in Metadata is the beginning of the sentence being heard, its length the speech's (estimated).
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

#include "model/app_model.h"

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
  // The time heard and the whole speech's length, in microseconds (0 while not listening).
  qlonglong position() const;
  qlonglong length() const;
  bool canGo(AppModel::Jump jump) const;
  // Next/Previous (a sentence), Seek and SetPosition: the model's jumps, then the Seeked signal.
  void jump(AppModel::Jump jump);
  void seekTo(qlonglong microseconds);

 private:
  void announceSeek();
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
