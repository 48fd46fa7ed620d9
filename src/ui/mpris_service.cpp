/*
 * Puts the application model on the session bus as an MPRIS player. Two adaptors, parented to the
 * MprisService, answer property reads and method calls by forwarding them to the service, which
 * reads and drives the model. The model counts time in seconds, and the service converts it to
 * microseconds. Jumps and seeks go to the model and then send a Seeked signal. Changes in playing,
 * pausing, the heard part or synthesis each send one PropertiesChanged signal listing the whole
 * player state. Nothing is registered or connected unless the connection given is already
 * connected.
 */
#include "ui/mpris_service.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include "model/app_model.h"
#include "ui/ui_texts.h"

namespace wendra::ui {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The one "track": the speech being heard.
constexpr const char* kTrackId = "/org/wendra_tts/WendraTTS/speech";
// Words of the heard part shown as its title.
constexpr qsizetype kTitleLength = 60;

// org.mpris.MediaPlayer2: who we are, and Raise.
class RootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  // Parenting the adaptor to the service exports it with the service's object when registerObject
  // is called, and deletes it along with the service.
  explicit RootAdaptor(MprisService& service) : QDBusAbstractAdaptor(&service), service_(service) {}

  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return false; }
  QString identity() const { return QString::fromUtf8(kAppName); }
  QString desktopEntry() const { return QStringLiteral("org.wendra_tts.WendraTTS"); }
  QStringList supportedUriSchemes() const { return {}; }
  QStringList supportedMimeTypes() const { return {}; }

 public slots:
  void Raise() { service_.raise(); }
  void Quit() { QCoreApplication::quit(); }

 private:
  MprisService& service_;
};

// org.mpris.MediaPlayer2.Player: the transport controls.
class PlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ yes)

 public:
  explicit PlayerAdaptor(MprisService& service) : QDBusAbstractAdaptor(&service), service_(service) {}

  QString playbackStatus() const { return service_.playbackStatus(); }
  // Rate, MinimumRate and MaximumRate all read this one value and have no WRITE, so clients see a
  // fixed rate of 1.
  double rate() const { return 1.0; }
  QVariantMap metadata() const { return service_.metadata(); }
  double volume() const { return 1.0; }
  qlonglong position() const { return service_.position(); }
  bool yes() const { return true; }
  // Play is offered only while paused and Pause only while playing, the same values that
  // announcePlayerChanges sends.
  bool canPlay() const { return service_.model().isPaused(); }
  bool canPause() const { return service_.model().isPlaying(); }
  bool canGoNext() const { return service_.canGo(AppModel::Jump::nextSentence); }
  bool canGoPrevious() const { return service_.canGo(AppModel::Jump::previousSentence); }
  bool canSeek() const { return service_.model().isListening(); }

 public slots:
  void Play() { service_.model().resume(); }
  void Pause() { service_.model().pause(); }
  void PlayPause() { service_.model().togglePause(); }
  void Stop() { service_.model().stop(); }
  // The "tracks" a listener skips are sentences.
  void Next() { service_.jump(AppModel::Jump::nextSentence); }
  void Previous() { service_.jump(AppModel::Jump::previousSentence); }
  // The offset is relative and may be negative. For example, at 3 000 000 µs an offset of -5 000
  // 000 asks for -2 000 000, which seekTo clamps to 0.
  void Seek(qlonglong offset) { service_.seekTo(service_.position() + offset); }
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    // Ignored unless for the speech heard now, and within it, as MPRIS asks.
    if (track.path() != QLatin1String(kTrackId) || position < 0) return;
    // Positions past the end are dropped. While not listening, length() is 0, so every positive
    // position is dropped then.
    if (position > service_.length()) return;
    service_.seekTo(position);
  }
  // A no-op, in step with the empty scheme and MIME lists the root adaptor reports.
  void OpenUri(const QString&) {}

 signals:
  void Seeked(qlonglong position);

 private:
  MprisService& service_;
};

}  // namespace

MprisService::MprisService(AppModel& model, QDBusConnection connection, std::function<void()> raise, QObject* parent)
    : QObject(parent), model_(model), connection_(std::move(connection)), raise_(std::move(raise)) {
  // Without a bus, busName_ stays empty and no model signal is connected; the destructor makes the
  // same check.
  if (!connection_.isConnected()) return;
  // The adaptors must exist before registerObject so that they are exported with the object.
  new RootAdaptor(*this);
  new PlayerAdaptor(*this);
  // If the object can't be registered, the service returns before taking a name or connecting to
  // the model, so it sends no announcements.
  if (!connection_.registerObject(QString::fromLatin1(kMprisObjectPath), this)) return;
  // A second Wendra (another data folder) takes a name of its own, as MPRIS asks.
  for (const QString& name :
       {QString::fromLatin1(kMprisBusName),
        QStringLiteral("%1.instance%2").arg(QLatin1String(kMprisBusName)).arg(QCoreApplication::applicationPid())}) {
    if (connection_.registerService(name)) {
      busName_ = name;
      break;
    }
  }
  // Each of these four changes resends the whole player state rather than only the property that
  // changed.
  connect(&model_, &AppModel::isPlayingChanged, this, &MprisService::announcePlayerChanges);
  connect(&model_, &AppModel::isPausedChanged, this, &MprisService::announcePlayerChanges);
  connect(&model_, &AppModel::heardPartChanged, this, &MprisService::announcePlayerChanges);
  connect(&model_, &AppModel::isSynthesizingChanged, this, &MprisService::announcePlayerChanges);
}

qlonglong MprisService::position() const {
  const auto time = model_.listeningTime();
  // Seconds become microseconds, truncated: 2.5 s heard gives 2 500 000.
  return time ? static_cast<qlonglong>(time->elapsedSeconds * 1e6) : 0;
}

qlonglong MprisService::length() const {
  const auto time = model_.listeningTime();
  // The length is the time heard plus the time left, for example 2.5 s + 10 s giving 12 500 000
  // µs.
  return time ? static_cast<qlonglong>((time->elapsedSeconds + time->remainingSeconds) * 1e6) : 0;
}

bool MprisService::canGo(AppModel::Jump jump) const { return model_.jumpTarget(jump).has_value(); }

void MprisService::jump(AppModel::Jump jump) {
  // A jump with no target is skipped, so no Seeked signal is sent for it.
  if (!canGo(jump)) return;
  model_.jump(jump);
  announceSeek();
}

void MprisService::seekTo(qlonglong microseconds) {
  if (!model_.isListening()) return;
  // The position is clamped at 0 and converted back to seconds for the model.
  model_.seekTo(static_cast<double>(std::max<qlonglong>(0, microseconds)) / 1e6);
  announceSeek();
}

void MprisService::announceSeek() {
  // The position moved other than by playing on: clients that show it ask again.
  QDBusMessage seeked = QDBusMessage::createSignal(QString::fromLatin1(kMprisObjectPath),
                                                   QString::fromLatin1(kPlayerInterface), QStringLiteral("Seeked"));
  // position() is read after the model has moved, so the signal carries the new time.
  seeked << position();
  connection_.send(seeked);
}

MprisService::~MprisService() {
  if (!connection_.isConnected()) return;
  // The name is released only if one was taken.
  if (!busName_.isEmpty()) connection_.unregisterService(busName_);
  connection_.unregisterObject(QString::fromLatin1(kMprisObjectPath));
}

QString MprisService::playbackStatus() const {
  // Paused is checked first, so it wins over a playing flag.
  if (model_.isPaused()) return QStringLiteral("Paused");
  return model_.isPlaying() ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const {
  QVariantMap data;
  // The track id is always this one fixed path, the same one SetPosition checks against.
  data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kTrackId))));
  QString title = QString::fromUtf8(kAppName);
  // With no heard range, the title stays the application name.
  if (const auto range = model_.heardRange()) {
    const QString part = model_.text().mid(range->first, range->second - range->first).simplified();
    // The part is the text in [first, second) with its whitespace collapsed. A 75-character part
    // becomes its first 60 characters, trimmed, plus "…".
    title = part.size() > kTitleLength ? part.left(kTitleLength).trimmed() + u'…' : part;
  }
  data.insert(QStringLiteral("xesam:title"), title);
  // mpris:length is left out while nothing is being listened to.
  if (const qlonglong microseconds = length(); microseconds > 0) {
    data.insert(QStringLiteral("mpris:length"), QVariant::fromValue(static_cast<qint64>(microseconds)));
  }
  return data;
}

void MprisService::announcePlayerChanges() {
  QVariantMap changed;
  changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
  // These values must match the PlayerAdaptor getters, or clients would show stale controls.
  changed.insert(QStringLiteral("CanPlay"), model_.isPaused());
  changed.insert(QStringLiteral("CanPause"), model_.isPlaying());
  changed.insert(QStringLiteral("CanSeek"), model_.isListening());
  changed.insert(QStringLiteral("CanGoNext"), canGo(AppModel::Jump::nextSentence));
  changed.insert(QStringLiteral("CanGoPrevious"), canGo(AppModel::Jump::previousSentence));
  changed.insert(QStringLiteral("Metadata"), metadata());
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMprisObjectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // PropertiesChanged takes the interface name, the map of changed values and a list of
  // invalidated names, which is left empty because every value is sent.
  signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
  connection_.send(signal);
}

}  // namespace wendra::ui

#include "mpris_service.moc"
