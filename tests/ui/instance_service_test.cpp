// The running instance on a private session bus: each D-Bus method and the Speaking property's
// change signal called with the real `gdbus`, a second `wendra-tts` reaching the first (also while
// the first is still starting, and with its activation token), what a peer may not do, a bus
// that goes away, the GlobalShortcuts portal (a stand-in on the private bus, and none at all),
// and D-Bus activation of the built program through its service file.

#include "ui/instance_service.h"

#include <signal.h>

#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/private_session_bus.h"
#include "support/scoped_environment.h"
#include "ui/global_shortcuts.h"
#include "ui/instance_channel.h"
#include "ui/single_instance.h"
#include "ui/wendra_tts_app.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

struct Outcome {
  int code = -1;
  QString out;
  QString err;
};

// Runs a program to its end while this process's event loop keeps turning (the instance under
// test lives here and must answer).
Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
            const QString& workingDir = {}) {
  QProcess process;
  process.setProcessEnvironment(env);
  if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
  process.start(program, arguments);
  EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
      << program.toStdString();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Records the Speaking values announced with PropertiesChanged.
class SpeakingRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<bool> values;
 public slots:
  void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
    if (interface == QLatin1String("org.wendra_tts.WendraTTS") && properties.contains(QStringLiteral("Speaking"))) {
      values.push_back(properties.value(QStringLiteral("Speaking")).toBool());
    }
  }
};

class InstanceServiceTest : public test::WindowTest {
 protected:
  InstanceServiceTest() {
    dataHome_ = QString::fromStdString(dir_.path().string());
    runtime_.emplace("XDG_RUNTIME_DIR", runtimeDir_.path().string());
    dataEnv_.emplace("XDG_DATA_HOME", dataHome_.toStdString());
    bus_.emplace();
  }
  ~InstanceServiceTest() override {
    service_.reset();
    app_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("instance"));
    QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
  }

  QDBusConnection connection(const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), QString::fromLatin1(name));
  }

  // The app on the fixture model, holding the lock of the data folder the environment names, and
  // (when `publish`) on the bus under the names later starts look for.
  void startInstance(bool publish = true) {
    app_ = std::make_unique<WendraTTSApp>(makeSetup(/*installed=*/true));
    app_->model().setSpeed(1.0);
    lock_.emplace(dataHome_ + "/Wendra TTS");
    ASSERT_EQ(lock_->claim(), SingleInstance::Claim::primary);
    service_ = std::make_unique<InstanceService>(*app_);
    if (publish) publishInstance();
  }
  void publishInstance() {
    QString error;
    ASSERT_TRUE(service_->publish(connection("instance"), busName(), &error)) << error.toStdString();
  }
  QString busName() const { return instanceBusName(lock_->key()); }

  QProcessEnvironment env() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the private bus, the folders
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
  }

  Outcome gdbus(const QString& method, const QStringList& arguments = {}) {
    return run(QStringLiteral("gdbus"),
               QStringList{"call", "--session", "--dest", "org.wendra_tts.WendraTTS", "--object-path",
                           "/org/wendra_tts/WendraTTS", "--method", method} +
                   arguments,
               env());
  }
  Outcome secondStart(const QStringList& arguments, const QProcessEnvironment& environment) {
    return run(QStringLiteral(WENDRA_TTS), arguments, environment, dataHome_);
  }

  test::TempDir runtimeDir_;
  QString dataHome_;
  std::optional<test::ScopedEnvironment> runtime_;
  std::optional<test::ScopedEnvironment> dataEnv_;
  std::optional<test::PrivateSessionBus> bus_;
  std::unique_ptr<WendraTTSApp> app_;
  std::optional<SingleInstance> lock_;
  std::unique_ptr<InstanceService> service_;
};

TEST_F(InstanceServiceTest, EachMethodActsAndSpeakingAnnouncesItsChanges) {
  startInstance();
  AppModel& model = app_->model();
  SpeakingRecorder recorder;
  ASSERT_TRUE(connection("peer").connect(QString(), "/org/wendra_tts/WendraTTS", "org.freedesktop.DBus.Properties",
                                         "PropertiesChanged", &recorder,
                                         SLOT(changed(QString, QVariantMap, QStringList))));

  Outcome spoken = gdbus("org.wendra_tts.WendraTTS.SpeakText", {test::manyParts()});
  ASSERT_EQ(spoken.code, 0) << spoken.err.toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return model.isSynthesizing(); }));
  EXPECT_EQ(model.text(), test::manyParts());
  Outcome property = gdbus("org.freedesktop.DBus.Properties.Get", {"org.wendra_tts.WendraTTS", "Speaking"});
  EXPECT_EQ(property.out.trimmed(), "(<true>,)");
  ASSERT_TRUE(test::waitUntil([&] { return recorder.values == std::vector<bool>{true}; }));

  EXPECT_EQ(gdbus("org.wendra_tts.WendraTTS.Stop").code, 0);
  ASSERT_TRUE(test::waitUntil([&] { return recorder.values == std::vector<bool>{true, false}; }));
  EXPECT_FALSE(model.player().isPlaying());
  // A speech request leaves a hidden window hidden where a tray can bring it back, and shows it elsewhere.
  EXPECT_EQ(app_->window().isVisible(), app_->trayIcon() == nullptr);

  QGuiApplication::clipboard()->setText(QStringLiteral("From the clipboard."));
  EXPECT_EQ(gdbus("org.wendra_tts.WendraTTS.SpeakClipboard").code, 0);
  ASSERT_TRUE(test::waitUntil([&] { return model.text() == "From the clipboard."; }));

  // The offscreen platform has no primary selection: the clipboard is spoken, and that is said once.
  ASSERT_FALSE(QGuiApplication::clipboard()->supportsSelection());
  QSignalSpy said(&model, &AppModel::selectionUnsupported);
  QGuiApplication::clipboard()->setText(QStringLiteral("Selected, or so it seems."));
  EXPECT_EQ(gdbus("org.wendra_tts.WendraTTS.SpeakSelection").code, 0);
  ASSERT_TRUE(test::waitUntil([&] { return model.text() == "Selected, or so it seems."; }));
  EXPECT_EQ(gdbus("org.freedesktop.Application.ActivateAction", {"speak-selection", "[]", "{}"}).code, 0);
  EXPECT_EQ(said.count(), 1);

  // org.freedesktop.Application: an action with its parameter, and Activate with the asking
  // start's token handed to the platform.
  EXPECT_EQ(gdbus("org.freedesktop.Application.ActivateAction", {"speak-text", "[<'Said by action.'>]", "{}"}).code, 0);
  ASSERT_TRUE(test::waitUntil([&] { return model.text() == "Said by action."; }));
  test::ScopedEnvironment noToken("XDG_ACTIVATION_TOKEN", std::nullopt);
  EXPECT_EQ(gdbus("org.freedesktop.Application.Activate", {"{'activation-token': <'token-7'>}"}).code, 0);
  EXPECT_TRUE(app_->window().isVisible());
  EXPECT_EQ(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), "token-7");
}

TEST_F(InstanceServiceTest, PeersGetSpeechAndTextFilesAndNothingElse) {
  startInstance();
  AppModel& model = app_->model();
  model.setText(QStringLiteral("The user's own text."));
  const QString notes = QString::fromStdString(dir_.write("notes.odt", "not a document the loader reads"));
  const QString text = QString::fromStdString(dir_.write("speech.txt", "From a file."));
  const QString fileUri = QUrl::fromLocalFile(text).toString();
  struct Case {
    const char* name;
    QString method;
    QStringList arguments;
    QString error;  // empty: the call succeeds
  } cases[] = {
      {"unknown action", "org.freedesktop.Application.ActivateAction", {"quit", "[]", "{}"}, "InvalidArgs"},
      {"wrong parameter", "org.freedesktop.Application.ActivateAction", {"speak-text", "[<42>]", "{}"}, "InvalidArgs"},
      {"parameter too many", "org.freedesktop.Application.ActivateAction", {"stop", "[<'x'>]", "{}"}, "InvalidArgs"},
      {"not a local file", "org.freedesktop.Application.Open", {"['https://example.com/a.txt']", "{}"}, "InvalidArgs"},
      {"no such method", "org.wendra_tts.WendraTTS.Quit", {}, "UnknownMethod"},
      {"property is read-only",
       "org.freedesktop.DBus.Properties.Set",
       {"org.wendra_tts.WendraTTS", "Speaking", "<true>"},
       "PropertyReadOnly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = gdbus(c.method, c.arguments);
    EXPECT_NE(outcome.code, 0);
    EXPECT_TRUE(outcome.err.contains(c.error)) << outcome.err.toStdString();
  }
  EXPECT_EQ(model.text(), "The user's own text.");
  EXPECT_FALSE(model.isSynthesizing());

  // A text too long for the editor, sent whole over the bus (no command line holds it).
  QDBusMessage huge = QDBusMessage::createMethodCall("org.wendra_tts.WendraTTS", "/org/wendra_tts/WendraTTS",
                                                     "org.wendra_tts.WendraTTS", "SpeakText");
  huge << QString(kMaxSpokenTextLength + 1, u'a');
  QDBusPendingCall pending = connection("peer").asyncCall(huge, 60'000);
  ASSERT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
  EXPECT_EQ(pending.error().type(), QDBusError::InvalidArgs);
  EXPECT_EQ(model.text(), "The user's own text.");

  // Files: the loader's rule, with its reason for a file it does not take. Open is answered when
  // the read starts; the document follows.
  auto read = [&] { return test::waitUntil([&] { return !model.documentOpener().isLoading(); }); };
  EXPECT_EQ(gdbus("org.freedesktop.Application.Open", {"['" + QUrl::fromLocalFile(notes).toString() + "']", "{}"}).code,
            0);
  ASSERT_TRUE(read());
  EXPECT_EQ(model.errorTitle(), "Could not read that file.");
  EXPECT_EQ(model.text(), "The user's own text.");
  EXPECT_EQ(gdbus("org.freedesktop.Application.Open", {"['" + fileUri + "']", "{}"}).code, 0);
  ASSERT_TRUE(read());
  EXPECT_EQ(model.text(), "From a file.");
  EXPECT_EQ(model.errorTitle(), "");
  EXPECT_TRUE(app_->window().isVisible());

  // A document whose drawing would take minutes: Open is answered at once, the service goes on
  // answering while it is read, and the window's Cancel ends the read.
  const QString hostile = QUrl::fromLocalFile(QString::fromStdString(std::string(WENDRA_SOURCE_DIR) +
                                                                     "/tests/fixtures/documents/nested-forms.pdf"))
                              .toString();
  EXPECT_EQ(gdbus("org.freedesktop.Application.Open", {"['" + hostile + "']", "{}"}).code, 0);
  EXPECT_TRUE(model.documentOpener().isLoading());
  EXPECT_EQ(gdbus("org.freedesktop.Application.Activate", {"{}"}).code, 0);
  EXPECT_TRUE(model.documentOpener().isLoading());  // both answered while the page was still drawn
  model.documentOpener().cancel();
  EXPECT_EQ(model.text(), "From a file.");
}

TEST_F(InstanceServiceTest, ASecondStartHandsItsRequestToTheRunningInstance) {
  startInstance();
  AppModel& model = app_->model();
  dir_.write("chapter.txt", "A chapter.");
  QGuiApplication::clipboard()->setText(QStringLiteral("Copied earlier."));
  struct Case {
    QStringList arguments;
    std::function<bool()> done;
  } cases[] = {
      {{"--speak", test::manyParts()}, [&] { return model.text() == test::manyParts() && model.isSynthesizing(); }},
      {{"--stop"}, [&] { return !model.isSynthesizing() && !model.player().isPlaying(); }},
      {{"--speak-clipboard"}, [&] { return model.text() == "Copied earlier."; }},
      {{"--speak=--not an option"}, [&] { return model.text() == "--not an option"; }},
      {{"chapter.txt"}, [&] { return model.text() == "A chapter." && app_->window().isVisible(); }},  // relative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    Outcome outcome = secondStart(c.arguments, env());
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(test::waitUntil(c.done, std::chrono::seconds(5)));
  }
  model.stop();

  // A plain second start raises the window with its own activation token.
  app_->window().hide();
  test::ScopedEnvironment noToken("XDG_ACTIVATION_TOKEN", std::nullopt);
  QProcessEnvironment withToken = env();
  withToken.insert("XDG_ACTIVATION_TOKEN", "token-of-the-second-start");
  EXPECT_EQ(secondStart({}, withToken).code, 0);
  EXPECT_TRUE(app_->window().isVisible());
  EXPECT_EQ(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), "token-of-the-second-start");
}

TEST_F(InstanceServiceTest, PauseResumeByEachRouteHoldsAndContinuesTheSpeech) {
  startInstance();
  AppModel& model = app_->model();
  EXPECT_EQ(gdbus("org.wendra_tts.WendraTTS.PauseResume").code, 0);  // nothing spoken: nothing to pause
  EXPECT_FALSE(model.isPaused());

  model.speakText(test::manyParts());
  // The test output plays only as far as the test advances it: the speech stays audible.
  ASSERT_TRUE(test::waitUntil([&] { return model.player().isPlaying(); }));
  const struct {
    const char* route;
    std::function<Outcome()> call;
    bool paused;  // after the call
  } cases[] = {
      {"method", [&] { return gdbus("org.wendra_tts.WendraTTS.PauseResume"); }, true},
      {"method again", [&] { return gdbus("org.wendra_tts.WendraTTS.PauseResume"); }, false},
      {"launcher action",
       [&] {
         return gdbus("org.freedesktop.Application.ActivateAction", {"pause-resume", "[]", "{}"});
       },
       true},
      {"second start", [&] { return secondStart({"--pause-resume"}, env()); }, false},
      {"second start again", [&] { return secondStart({"--pause-resume"}, env()); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const Outcome outcome = c.call();
    EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return model.isPaused() == c.paused; }, std::chrono::seconds(5)));
    EXPECT_TRUE(model.player().isPlaying());
  }

  // Stop works while paused, and the next speech is not paused.
  EXPECT_EQ(gdbus("org.wendra_tts.WendraTTS.Stop").code, 0);
  EXPECT_FALSE(model.player().isPlaying());
  EXPECT_FALSE(model.isPaused());
}

TEST_F(InstanceServiceTest, ASecondStartWaitsForAnInstanceStillStarting) {
  startInstance(/*publish=*/false);  // the lock is taken; the bus does not know the instance yet
  QTimer::singleShot(1500, [this] { publishInstance(); });
  Outcome outcome = secondStart({"--speak", "Made it."}, env());
  EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return app_->model().text() == "Made it."; }, std::chrono::seconds(5)));
}

TEST_F(InstanceServiceTest, UsageErrorsAreRefusedBeforeAnythingStarts) {
  const struct {
    QStringList arguments;
    QString message;
  } cases[] = {
      {{"--speak"}, "option --speak needs a text"},     {{"--stop", "--speak-clipboard"}, "only one of"},
      {{"--pause-resume", "--stop"}, "only one of"},    {{"--speak-selection", "a.txt"}, "only one of"},
      {{"--volume"}, "unrecognized option '--volume'"}, {{"--speak", "   "}, "There is no text to speak."},
      {{"--speak="}, "There is no text to speak."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    Outcome outcome = secondStart(c.arguments, env());
    EXPECT_EQ(outcome.code, 2);
    EXPECT_TRUE(outcome.err.startsWith("wendra-tts: " + c.message)) << outcome.err.toStdString();
  }
}

TEST_F(InstanceServiceTest, TheBusGoingAwayBreaksNothing) {
  startInstance();
  bus_->stop();
  ASSERT_TRUE(test::waitUntil([&] { return !connection("instance").isConnected(); }));

  // The window still speaks; a later start cannot reach it and says why.
  app_->model().setText(test::manyParts());  // long enough to be seen running
  app_->speakAction().trigger();
  ASSERT_TRUE(test::waitUntil([&] { return app_->model().isSynthesizing(); }));
  app_->stopAction().trigger();
  Outcome outcome = secondStart({"--stop"}, env());
  EXPECT_EQ(outcome.code, 1);
  EXPECT_TRUE(
      outcome.err.startsWith("wendra-tts: Wendra TTS is already running on this data folder, but there is no "
                             "session bus"))
      << outcome.err.toStdString();
}

// --- The GlobalShortcuts portal -------------------------------------------------------------

struct BoundShortcut {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const BoundShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BoundShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace wendra::ui

Q_DECLARE_METATYPE(wendra::ui::BoundShortcut)

namespace wendra::ui {
namespace {

// The portal's side of org.freedesktop.portal.GlobalShortcuts as its documentation describes it:
// each call answers with a Request path at once and the result in that Request's Response signal.
class StandInPortal : public QDBusVirtualObject {
 public:
  explicit StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    qDBusRegisterMetaType<BoundShortcut>();
    qDBusRegisterMetaType<QList<BoundShortcut>>();
    bus_.registerVirtualObject("/org/freedesktop/portal/desktop", this);
    bus_.registerService("org.freedesktop.portal.Desktop");
  }

  QStringList boundIds;
  QString session;

  void press(const QString& id, const QString& inSession) {
    QDBusMessage activated = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                        "org.freedesktop.portal.GlobalShortcuts", "Activated");
    activated << QVariant::fromValue(QDBusObjectPath(inSession)) << id << qulonglong(0) << QVariantMap();
    bus_.send(activated);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.interface() != "org.freedesktop.portal.GlobalShortcuts") return false;
    const QString sender = message.service().mid(1).replace('.', '_');
    const QVariantList arguments = message.arguments();
    if (message.member() == "CreateSession" && message.signature() == "a{sv}") {
      const QVariantMap options = qdbus_cast<QVariantMap>(arguments[0]);
      session =
          "/org/freedesktop/portal/desktop/session/" + sender + "/" + options.value("session_handle_token").toString();
      respond(message, sender, options, {{"session_handle", session}});
      return true;
    }
    if (message.member() == "BindShortcuts" && message.signature() == "oa(sa{sv})sa{sv}") {
      for (const BoundShortcut& shortcut : qdbus_cast<QList<BoundShortcut>>(arguments[1]))
        boundIds.push_back(shortcut.id);
      respond(message, sender, qdbus_cast<QVariantMap>(arguments[3]), {});
      return true;
    }
    return false;
  }

 private:
  void respond(const QDBusMessage& call, const QString& sender, const QVariantMap& options,
               const QVariantMap& results) {
    const QString path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    response << uint(0) << results;
    bus_.send(response);
  }

  QDBusConnection bus_;
};

TEST_F(InstanceServiceTest, GlobalShortcutsFromAPortalSpeakTheSelectionAndStop) {
  startInstance();
  StandInPortal portal(connection("peer"));
  GlobalShortcuts shortcuts(connection("instance"));
  QObject::connect(&shortcuts, &GlobalShortcuts::activated, app_.get(), [this](const QString& id) {
    if (const auto request = requestForAction(id, {})) app_->carryOut(*request);
  });
  shortcuts.start();
  ASSERT_TRUE(test::waitUntil([&] { return shortcuts.isBound(); }, std::chrono::seconds(10)));
  EXPECT_EQ(portal.boundIds, (QStringList{"speak-selection", "stop"}));

  QGuiApplication::clipboard()->setText(test::manyParts());  // what "the selection" is here (see above)
  portal.press("speak-selection", "/org/freedesktop/portal/desktop/session/someone/else");  // not ours
  portal.press("speak-selection", portal.session);
  ASSERT_TRUE(test::waitUntil([&] { return app_->model().isSynthesizing(); }));
  EXPECT_EQ(app_->model().text(), test::manyParts());
  portal.press("stop", portal.session);
  ASSERT_TRUE(test::waitUntil([&] { return !app_->model().isSynthesizing(); }));
  EXPECT_EQ(app_->model().statusText(), "Stopped");
}

TEST_F(InstanceServiceTest, WithoutAPortalNothingBreaks) {
  startInstance();
  GlobalShortcuts shortcuts(connection("instance"));
  shortcuts.start();
  QTest::qWait(300);  // the bus answers "no such name" well within this
  EXPECT_FALSE(shortcuts.isBound());
  EXPECT_EQ(gdbus("org.wendra_tts.WendraTTS.Stop").code, 0);  // the instance answers as before
}

// --- Activation by the bus ------------------------------------------------------------------

TEST(DBusActivationTest, TheBusStartsTheWindowForACallToItsName) {
  test::TempDir data;
  test::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  test::PrivateSessionBus bus(WENDRA_SERVICE_DIR, {{"QT_QPA_PLATFORM", "offscreen"},
                                                   {"XDG_DATA_HOME", data.path().string()},
                                                   {"XDG_RUNTIME_DIR", runtime.path().string()}});
  auto call = [](const QStringList& arguments) {
    QProcess gdbus;
    gdbus.start("gdbus", QStringList{"call", "--session", "--dest", "org.wendra_tts.WendraTTS", "--object-path",
                                     "/org/wendra_tts/WendraTTS", "--timeout", "30"} +
                             arguments);
    gdbus.waitForFinished(40'000);
    return std::pair{gdbus.exitCode(), QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError())};
  };
  // The program the bus started ends with the test, whatever happens before: a plain SIGTERM.
  auto ownerPid = [] {
    QProcess owner;
    owner.start("gdbus",
                {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                 "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.wendra_tts.WendraTTS"});
    owner.waitForFinished();
    const QString reply = QString::fromUtf8(owner.readAllStandardOutput());  // "(uint32 1234,)"
    return static_cast<pid_t>(reply.section(' ', 1).section(',', 0, 0).toInt());
  };
  struct EndStarted {
    std::function<pid_t()> pid;
    ~EndStarted() {
      if (const pid_t started = pid(); started > 0) ::kill(started, SIGTERM);
    }
  } endStarted{ownerPid};

  // Typed arguments: the call must not depend on gdbus introspecting a program still starting.
  auto [code, output] = call({"--method", "org.freedesktop.Application.ActivateAction", "stop", "@av []", "@a{sv} {}"});
  ASSERT_EQ(code, 0) << output.toStdString();
  std::tie(code, output) =
      call({"--method", "org.freedesktop.DBus.Properties.Get", "org.wendra_tts.WendraTTS", "Speaking"});
  EXPECT_EQ(output.trimmed(), "(<false>,)");
  std::tie(code, output) = call({"--method", "org.wendra_tts.WendraTTS.PauseResume"});
  EXPECT_EQ(code, 0) << output.toStdString();
  const pid_t pid = ownerPid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid)), QFileInfo(WENDRA_TTS).canonicalFilePath());

  // The media controls' name belongs to the same connection as the application's.
  auto nameOwner = [](const char* name) {
    QProcess owner;
    owner.start("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetNameOwner", name});
    owner.waitForFinished();
    return QString::fromUtf8(owner.readAllStandardOutput()).trimmed();  // "(':1.5',)"
  };
  const QString owner = nameOwner("org.wendra_tts.WendraTTS");
  EXPECT_TRUE(owner.startsWith("(':")) << owner.toStdString();
  EXPECT_EQ(nameOwner("org.mpris.MediaPlayer2.wendra_tts"), owner);
}

}  // namespace
}  // namespace wendra::ui

#include "instance_service_test.moc"
