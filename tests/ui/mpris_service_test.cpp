// The MPRIS service on a private session bus (a dbus-daemon of the test's own) with the real
// application model: desktop media controls call it through `gdbus`, a separate process, as a
// media-key daemon would, and its PropertiesChanged signals are watched from a second connection.

#include "ui/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

#include "window_fixture.h"

namespace wendra::ui {
namespace {

// Records the Player's announced PlaybackStatus values.
class StatusWatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QString> statuses;

 public slots:
  void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
    if (interface == QLatin1String("org.mpris.MediaPlayer2.Player") && properties.contains("PlaybackStatus")) {
      statuses.push_back(properties.value("PlaybackStatus").toString());
    }
  }
};

// Records the positions of the Player's Seeked signals.
class SeekWatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<qlonglong> positions;

 public slots:
  void seeked(qlonglong position) { positions.push_back(position); }
};

class MprisServiceTest : public test::WindowTest {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || QStandardPaths::findExecutable("gdbus").isEmpty()) {
      GTEST_SKIP() << "dbus-daemon and gdbus are needed (scripts/install-deps.sh installs them)";
    }
    // A bus of our own: nothing else on the machine sees it or is seen by it.
    bus_.start("dbus-daemon",
               {"--session", "--nofork", "--print-address",
                QStringLiteral("--address=unix:dir=%1").arg(QString::fromStdString(dir_.path().string()))});
    ASSERT_TRUE(bus_.waitForReadyRead(10000)) << "dbus-daemon did not start";
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
    model_ = std::make_unique<AppModel>(makeSetup(/*installed=*/true));
    model_->setSpeed(1.0);
  }

  void TearDown() override {
    service_.reset();
    model_.reset();
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    if (bus_.state() != QProcess::NotRunning) {
      bus_.kill();
      bus_.waitForFinished();
    }
  }

  QDBusConnection connect(const QString& name) {
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

  void startService() {
    service_ = std::make_unique<MprisService>(*model_, connect("service"), [this] { ++raised_; });
    ASSERT_EQ(service_->busName(), kMprisBusName);
  }

  // Runs gdbus against the private bus while this process keeps serving; its standard output.
  QString gdbus(const QStringList& arguments) {
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    client.setProcessEnvironment(environment);
    client.start("gdbus", arguments);
    EXPECT_TRUE(test::waitUntil([&] { return client.state() == QProcess::NotRunning; }));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
  }

  QString call(const QString& method, const QStringList& arguments = {}) {
    return gdbus(QStringList{"call", "--session", "--dest", kMprisBusName, "--object-path", kMprisObjectPath,
                             "--method", method} +
                 arguments);
  }
  QString property(const QString& interface, const QString& name) {
    return call("org.freedesktop.DBus.Properties.Get", {interface, name});
  }

  QProcess bus_;
  QString address_;
  std::vector<QString> connections_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<MprisService> service_;
  int raised_ = 0;
};

TEST_F(MprisServiceTest, MediaKeysPauseResumeAndStopTheSpeech) {
  startService();
  StatusWatcher watcher;
  QDBusConnection listener = connect("listener");
  ASSERT_TRUE(listener.connect(kMprisBusName, kMprisObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               &watcher, SLOT(changed(QString, QVariantMap, QStringList))));

  EXPECT_EQ(property("org.mpris.MediaPlayer2", "Identity"), "(<'Wendra TTS'>,)");
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Stopped'>,)");
  call("org.mpris.MediaPlayer2.Player.PlayPause");  // nothing to pause: nothing happens
  EXPECT_FALSE(model_->isPaused());

  model_->setText(test::manyParts());
  model_->speak();
  ASSERT_TRUE(test::waitUntil([&] { return model_->heardPart().has_value(); }));
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Playing'>,)");
  EXPECT_TRUE(
      property("org.mpris.MediaPlayer2.Player", "Metadata").contains("'xesam:title': <'Part 1 of a long text.'>"));

  call("org.mpris.MediaPlayer2.Player.PlayPause");
  EXPECT_TRUE(model_->isPaused());
  EXPECT_EQ(property("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "(<'Paused'>,)");
  call("org.mpris.MediaPlayer2.Player.Play");
  EXPECT_FALSE(model_->isPaused());
  call("org.mpris.MediaPlayer2.Player.Pause");
  EXPECT_TRUE(model_->isPaused());

  // Stop works while paused (the fixture's job may have been synthesized to its end by now: what
  // stops is the audio still due).
  call("org.mpris.MediaPlayer2.Player.Stop");
  EXPECT_FALSE(model_->isPlaying());
  EXPECT_FALSE(model_->isPaused());
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
  ASSERT_TRUE(test::waitUntil([&] { return !watcher.statuses.empty() && watcher.statuses.back() == "Stopped"; }));
  EXPECT_NE(std::find(watcher.statuses.begin(), watcher.statuses.end(), "Paused"), watcher.statuses.end());

  call("org.mpris.MediaPlayer2.Raise");
  EXPECT_EQ(raised_, 1);
}

// The microseconds of an "(<int64 N>,)" answer, or -1.
qint64 microsecondsIn(const QString& answer) {
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("int64 (-?\\d+)")).match(answer);
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Position is the time heard and advances as the speech is heard; Next, Previous, Seek and
// SetPosition move it by sentences and say so with Seeked.
TEST_F(MprisServiceTest, PositionAdvancesAndNextAndSeekMoveIt) {
  startService();
  SeekWatcher seeks;
  QDBusConnection listener = connect("listener");
  ASSERT_TRUE(listener.connect(kMprisBusName, kMprisObjectPath, "org.mpris.MediaPlayer2.Player", "Seeked", &seeks,
                               SLOT(seeked(qlonglong))));
  const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
  EXPECT_EQ(property(player, "CanSeek"), "(<false>,)");
  EXPECT_EQ(property(player, "CanGoNext"), "(<false>,)");

  QStringList sentences;
  for (const char* word : {"One.", "Two.", "Six.", "Ten.", "Red.", "Sky.", "Sea.", "Oak."}) sentences << word;
  model_->setText(sentences.join(" "));  // one paragraph, one part: every sentence made at once
  model_->speak();
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
  EXPECT_EQ(property(player, "CanSeek"), "(<true>,)");
  EXPECT_EQ(property(player, "CanGoNext"), "(<true>,)");
  EXPECT_EQ(property(player, "CanGoPrevious"), "(<true>,)");
  EXPECT_EQ(microsecondsIn(property(player, "Position")), 0);
  const qint64 length = microsecondsIn(property(player, "Metadata"));  // its one number: mpris:length
  EXPECT_NEAR(length, 1e6 * static_cast<double>(audio_->scheduledOnLastStream()[0].size()) / model_->sampleRate(), 1);

  audio_->advance(1600);  // 0.2 s of the fixture's 8000 Hz, into "One." (each sentence has 0.3 s)
  test::settle();
  const qint64 heard = microsecondsIn(property(player, "Position"));
  EXPECT_NEAR(heard, 200000, 1);
  EXPECT_TRUE(property(player, "Metadata").contains("'xesam:title': <'One.'>"));

  call("org.mpris.MediaPlayer2.Player.Next");
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing() && audio_->streamsOpened() == 2; }));
  audio_->advance(10);
  test::settle();
  EXPECT_TRUE(property(player, "Metadata").contains("'xesam:title': <'Two.'>"));
  const qint64 atTwo = microsecondsIn(property(player, "Position"));
  EXPECT_GT(atTwo, heard);
  ASSERT_TRUE(test::waitUntil([&] { return !seeks.positions.empty(); }));
  EXPECT_NEAR(seeks.positions.back(), atTwo, 2000);

  // Seek by an offset, and to a place; a position for another track, or past the end, is ignored.
  call("org.mpris.MediaPlayer2.Player.Seek", {QString::number(length)});
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing() && audio_->streamsOpened() == 3; }));
  audio_->advance(10);
  test::settle();
  EXPECT_TRUE(property(player, "Metadata").contains("'xesam:title': <'Oak.'>"));
  EXPECT_EQ(property(player, "CanGoNext"), "(<false>,)");
  call("org.mpris.MediaPlayer2.Player.SetPosition", {"/not/this/track", "0"});
  call("org.mpris.MediaPlayer2.Player.SetPosition", {"/org/wendra_tts/WendraTTS/speech", QString::number(length * 2)});
  test::settle();
  EXPECT_EQ(audio_->streamsOpened(), 3);
  call("org.mpris.MediaPlayer2.Player.SetPosition", {"/org/wendra_tts/WendraTTS/speech", "1"});
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing() && audio_->streamsOpened() == 4; }));
  audio_->advance(10);
  test::settle();
  EXPECT_TRUE(property(player, "Metadata").contains("'xesam:title': <'One.'>"));
  EXPECT_LT(microsecondsIn(property(player, "Position")), 10000);

  call("org.mpris.MediaPlayer2.Player.Stop");
  EXPECT_EQ(property(player, "CanSeek"), "(<false>,)");
  EXPECT_EQ(microsecondsIn(property(player, "Position")), 0);
}

TEST_F(MprisServiceTest, ASecondInstanceTakesANameOfItsOwnAndNoBusMeansNoService) {
  startService();
  AppModel other(makeSetup(/*installed=*/true));
  MprisService second(other, connect("second"), [] {});
  EXPECT_EQ(second.busName(),
            QStringLiteral("%1.instance%2").arg(kMprisBusName).arg(QCoreApplication::applicationPid()));

  MprisService none(other, QDBusConnection(QStringLiteral("not connected")), [] {});
  EXPECT_TRUE(none.busName().isEmpty());
}

}  // namespace
}  // namespace wendra::ui

#include "mpris_service_test.moc"
