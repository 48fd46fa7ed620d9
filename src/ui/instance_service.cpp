/*
 * Exports the running instance on the session bus and turns each incoming call into an
 * InstanceRequest passed to WendraTTSApp::carryOut. The generated adaptors forward bus calls to
 * the methods here. publish registers the object before the names and records the connection that
 * updateSpeaking later uses to announce the Speaking property. ActivateAction reuses
 * requestForAction and hands speak-text to SpeakText, so its length limit holds on both routes.
 */
#include "ui/instance_service.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QUrl>

#include "application_adaptor.h"
#include "speech_adaptor.h"
#include "ui/instance_request.h"
#include "ui/wendra_tts_app.h"

namespace wendra::ui {

namespace {

constexpr const char* kSpeechInterface = "org.wendra_tts.WendraTTS";
constexpr const char* kApplicationBusName = "org.wendra_tts.WendraTTS";

InstanceRequest requestFor(InstanceRequest::Action action) {
  InstanceRequest request;
  request.action = action;
  return request;
}

}  // namespace

InstanceService::InstanceService(WendraTTSApp& app, QObject* parent) : QObject(parent), app_(app) {
  new SpeechAdaptor(this);  // owned by this object, as Qt's adaptors are
  new ApplicationAdaptor(this);
  // Speaking combines two sources, so a change in either one re-evaluates it. The first call sets
  // the starting value while busName_ is still empty, so no signal goes out.
  connect(&app_.model(), &AppModel::isSynthesizingChanged, this, &InstanceService::updateSpeaking);
  connect(&app_.model().player(), &AudioPlayer::isPlayingChanged, this, &InstanceService::updateSpeaking);
  updateSpeaking();
}

bool InstanceService::publish(QDBusConnection bus, const QString& instanceName, QString* error) {
  if (!bus.isConnected()) {
    *error = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
    return false;
  }
  // The object is registered before either name, so a peer that sees one of the names already
  // finds the object behind it.
  if (!bus.registerObject(QString::fromLatin1(kApplicationObjectPath), this, QDBusConnection::ExportAdaptors)) {
    *error = QStringLiteral("the object path is taken");
    return false;
  }
  // Recorded before the names are claimed, so property changes go out on this connection even if
  // registering the instance name below fails.
  busName_ = bus.name();
  if (!bus.registerService(instanceName)) {
    *error = bus.lastError().message();
    return false;
  }
  // Not getting this name is no error; ownsApplicationName reports the outcome.
  ownsApplicationName_ = bus.registerService(QString::fromLatin1(kApplicationBusName));  // first come, one per session
  return true;
}

void InstanceService::updateSpeaking() {
  const bool speaking = app_.model().isSynthesizing() || app_.model().player().isPlaying();
  // Signals only on a real change: if synthesis ends while playback runs, speaking stays true and
  // nothing is sent.
  if (speaking == speaking_) return;
  speaking_ = speaking;
  if (busName_.isEmpty()) return;
  QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kApplicationObjectPath),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("PropertiesChanged"));
  // PropertiesChanged takes the interface name, a map of changed values, and an empty list of
  // invalidated properties.
  changed << QString::fromLatin1(kSpeechInterface) << QVariantMap{{QStringLiteral("Speaking"), speaking_}}
          << QStringList();
  QDBusConnection(busName_).send(changed);
}

void InstanceService::SpeakText(const QString& text) {
  // Checked before anything reaches the app; the error reply goes back to the bus caller through
  // QDBusContext.
  if (text.size() > kMaxSpokenTextLength) {
    sendErrorReply(QDBusError::InvalidArgs,
                   QStringLiteral("The text is longer than %1 characters.").arg(kMaxSpokenTextLength));
    return;
  }
  InstanceRequest request;
  request.action = InstanceRequest::Action::speakText;
  request.text = text;
  app_.carryOut(request);
}

void InstanceService::SpeakSelection() { app_.carryOut(requestFor(InstanceRequest::Action::speakSelection)); }

void InstanceService::SpeakClipboard() { app_.carryOut(requestFor(InstanceRequest::Action::speakClipboard)); }

void InstanceService::Stop() { app_.carryOut(requestFor(InstanceRequest::Action::stop)); }

void InstanceService::PauseResume() { app_.carryOut(requestFor(InstanceRequest::Action::pauseResume)); }

void InstanceService::Activate(const QVariantMap& platformData) {
  InstanceRequest request;
  request.platformData = platformData;
  app_.carryOut(request);
}

void InstanceService::Open(const QStringList& uris, const QVariantMap& platformData) {
  InstanceRequest request;
  request.action = InstanceRequest::Action::open;
  request.platformData = platformData;
  // Only files on this computer: another URI is no file the editor could read.
  for (const QString& uri : uris) {
    const QUrl url(uri, QUrl::StrictMode);
    // A single non-file URI refuses the whole call, and none of the listed files is opened.
    if (!url.isLocalFile()) {
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Only file:// URIs can be opened: %1").arg(uri));
      return;
    }
    request.files.push_back(url.toLocalFile());
  }
  // An empty URI list acts like Activate: it shows the window with the given platform data.
  if (request.files.isEmpty()) request.action = InstanceRequest::Action::show;
  app_.carryOut(request);
}

void InstanceService::ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData) {
  std::optional<InstanceRequest> request = requestForAction(actionName, parameter);
  if (!request) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No action \"%1\" with these parameters.").arg(actionName));
    return;
  }
  // Routed through SpeakText so the same length limit applies; the platform data is not carried
  // for this action.
  if (request->action == InstanceRequest::Action::speakText) {
    SpeakText(request->text);
    return;
  }
  request->platformData = platformData;
  app_.carryOut(*request);
}

}  // namespace wendra::ui
