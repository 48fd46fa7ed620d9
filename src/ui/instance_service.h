#pragma once
// The running instance's face on the session bus: one object, /org/wendra_tts/WendraTTS, with
// the speech interface org.wendra_tts.WendraTTS (SpeakText, SpeakSelection, SpeakClipboard, Stop,
// PauseResume, the Speaking property) and org.freedesktop.Application (Activate, Open, ActivateAction), both
// described by the XML files beside this one, from which their adaptors are generated.
//
// Peers can only start, pause and stop speech, show the window and open a text file in the editor, the
// same things a drop or the tray menu does; every call becomes an InstanceRequest and goes
// through WendraTTSApp::carryOut. Owned by main() beside the application object, which must
// outlive it; UI thread only.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace wendra::ui {

class WendraTTSApp;

class InstanceService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_PROPERTY(bool Speaking READ speaking)

 public:
  explicit InstanceService(WendraTTSApp& app, QObject* parent = nullptr);

  // Registers the object on `bus`, then the instance's own name `instanceName` (which later
  // starts on the same data folder call) and the application's name (which launchers and
  // scripts call; an instance on another data folder may hold it already). False, with the
  // reason in `error`, when the object or the instance's name could not be registered.
  bool publish(QDBusConnection bus, const QString& instanceName, QString* error);

  bool speaking() const { return speaking_; }
  // Whether publish() got the application's name (the first instance of the session does).
  bool ownsApplicationName() const { return ownsApplicationName_; }

  // org.wendra_tts.WendraTTS
  void SpeakText(const QString& text);
  void SpeakSelection();
  void SpeakClipboard();
  void Stop();
  void PauseResume();

  // org.freedesktop.Application
  void Activate(const QVariantMap& platformData);
  void Open(const QStringList& uris, const QVariantMap& platformData);
  void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

 private:
  void updateSpeaking();

  WendraTTSApp& app_;
  bool speaking_ = false;
  bool ownsApplicationName_ = false;
  QString busName_;  // the connection the object is registered on, for its change signals
};

// The longest text SpeakText takes (in UTF-16 code units): about a day of speech. Longer ones are
// refused with InvalidArgs rather than put into the editor.
inline constexpr qsizetype kMaxSpokenTextLength = 1'000'000;

}  // namespace wendra::ui
