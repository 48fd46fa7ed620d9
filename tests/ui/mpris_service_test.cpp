// The MPRIS service on a private session bus (a dbus-daemon of the test's own) with the real
// application model: desktop media controls call it through `gdbus`, a separate process, as a
// media-key daemon would, and its PropertiesChanged signals are watched from a second connection.

#include "ui/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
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
