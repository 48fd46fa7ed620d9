// The application object: the Speech menu's shortcuts from inside the editor, the tray menu's
// commands with the window closed, the window's close rule without a tray, and one process per
// data folder.

#include "ui/wendra_tts_app.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <map>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QTreeWidget>

#include "model/history.h"
#include "support/private_session_bus.h"
#include "support/scoped_environment.h"
#include "ui/instance_channel.h"
#include "ui/instance_service.h"
#include "ui/main_view.h"
#include "ui/root_view.h"
#include "ui/single_instance.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

using namespace Qt::Literals::StringLiterals;

class WendraTTSAppTest : public test::WindowTest {
 protected:
  std::unique_ptr<WendraTTSApp> makeApp(bool installed) {
    auto app = std::make_unique<WendraTTSApp>(makeSetup(installed));
    app->model().setSpeed(1.0);
    app->showWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&app->window()));
    return app;
  }

  static QPlainTextEdit* editorOf(WendraTTSApp& app) { return app.window().findChild<QPlainTextEdit*>("editor"); }

  static std::vector<QString> labels(const QMenu& menu) {
    std::vector<QString> texts;
    for (QAction* action : menu.actions())
      texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
  }
};

TEST_F(WendraTTSAppTest, ShortcutsFromTheEditorSpeakAndStop) {
  auto app = makeApp(/*installed=*/true);
  AppModel& model = app->model();
  QPlainTextEdit* editor = editorOf(*app);
  ASSERT_NE(editor, nullptr);
  editor->setFocus();

  // Ctrl+. while idle changes nothing.
  QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
  EXPECT_FALSE(model.isSynthesizing());
  EXPECT_EQ(model.statusText(), "");
  EXPECT_EQ(model.errorTitle(), "");

  QTest::keyClicks(editor, "Hello.");
  QSignalSpy jobs(&model, &AppModel::isSynthesizingChanged);
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_GE(jobs.count(), 1);         // a job started (a short one may already be over)
  EXPECT_EQ(model.text(), "Hello.");  // the shortcut typed no line break
  ASSERT_TRUE(test::waitUntil([&] { return !model.isSynthesizing(); }));
  EXPECT_EQ(model.history().size(), 1u);

  // Ctrl+Return while a job runs leaves it alone; Ctrl+. stops it.
  model.setText(test::manyParts());
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(model.isSynthesizing());
  jobs.clear();
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(jobs.count(), 0);
  EXPECT_TRUE(model.isSynthesizing());
  QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
  ASSERT_TRUE(test::waitUntil([&] { return !model.isSynthesizing(); }));
  EXPECT_EQ(jobs.count(), 1);  // the same job ended
  EXPECT_EQ(model.statusText(), "Stopped");
  EXPECT_EQ(model.history().size(), 1u);
}

TEST_F(WendraTTSAppTest, ExportAudioShowsItsProgressInASheetThatCancels) {
  auto app = makeApp(/*installed=*/true);
  AppModel& model = app->model();
  QPlainTextEdit* editor = editorOf(*app);
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  EXPECT_EQ(app->exportAction().text(), "&Export Audio…");
  auto sheet = [&] { return app->window().findChild<QDialog*>("exportSheet"); };

  // Ctrl+E from the editor: the sheet shows while the file is written, then says what was saved.
  model.setText("Hello.");
  exportPath_ = QString::fromStdString(dir_.file("hello.flac"));
  QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
  ASSERT_NE(sheet(), nullptr);
  EXPECT_TRUE(sheet()->isVisible());
  EXPECT_EQ(test::findIn<QLabel>(*sheet(), "exportFile")->text(), "To “hello.flac”");
  EXPECT_EQ(test::findIn<QProgressBar>(*sheet(), "exportProgress")->accessibleName(), "Export progress");
  ASSERT_TRUE(test::waitUntil([&] { return !model.audioExport().isRunning(); }));
  auto* button = test::findIn<QPushButton>(*sheet(), "exportButton");
  EXPECT_EQ(button->text(), "Done");
  EXPECT_EQ(sheet()->focusWidget(), button);  // has the focus once the sheet is the active window
  EXPECT_EQ(test::findIn<QLabel>(*sheet(), "exportStatus")->text(), "Saved 0.8 s of audio to “hello.flac”.");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("hello.flac")));
  QTest::keyClick(button, Qt::Key_Return);
  test::settle();
  EXPECT_EQ(sheet(), nullptr);

  // Escape part-way cancels: the sheet closes and leaves no file. Pressed as the first part is
  // reported, since the fixture model can make all the rest before a poll would see it.
  model.setText(test::manyParts());
  exportPath_ = QString::fromStdString(dir_.file("long.opus"));
  app->exportAction().trigger();
  ASSERT_NE(sheet(), nullptr);
  bool escaped = false;
  QObject::connect(&model.audioExport(), &AudioExport::progressChanged, sheet(), [&](double progress) {
    if (escaped || progress <= 0) return;
    escaped = true;
    QTest::keyClick(sheet(), Qt::Key_Escape);
  });
  ASSERT_TRUE(test::waitUntil([&] { return sheet() == nullptr; }));
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(model.audioExport().isRunning());
  EXPECT_FALSE(std::filesystem::exists(dir_.file("long.opus")));
  EXPECT_EQ(model.errorTitle(), "");
}

// The open document names the window and the file Export Audio proposes.
TEST_F(WendraTTSAppTest, TheOpenDocumentNamesTheWindowAndTheExport) {
  auto app = makeApp(/*installed=*/true);
  EXPECT_EQ(app->window().windowTitle(), "Wendra TTS");
  app->model().loadTextFile(QString::fromStdString(dir_.write("debian-reference.en.md", "# Debian\n\nText.")));
  ASSERT_TRUE(test::waitUntil([&] { return !app->model().documentOpener().isLoading(); }));
  EXPECT_EQ(app->window().windowTitle(), "debian-reference.en.md — Wendra TTS");
  app->model().setText(QString());
  EXPECT_EQ(app->window().windowTitle(), "Wendra TTS");

  const struct {
    QString document;
    QString suffix;
    QString proposed;
  } cases[] = {
      {u"debian-reference.en.pdf"_s, u"opus"_s, u"debian-reference.en.opus"_s},
      {u"BUILDING.md"_s, u"mp3"_s, u"BUILDING.mp3"_s},
      {u"notes"_s, u"flac"_s, u"notes.flac"_s},
      {u""_s, u"opus"_s, u"speech.opus"_s},
      {u".hidden"_s, u"wav"_s, u"speech.wav"_s},
  };
  for (const auto& c : cases) EXPECT_EQ(proposedExportName(c.document, c.suffix), c.proposed);
}

TEST_F(WendraTTSAppTest, PauseFromTheMenuCtrlPAndSpaceOutsideTextFields) {
  auto app = makeApp(/*installed=*/true);
  AppModel& model = app->model();
  QPlainTextEdit* editor = editorOf(*app);
  QMenu* speech = app->window().findChild<QMenu*>("speechMenu");
  ASSERT_NE(speech, nullptr);
  EXPECT_EQ(labels(*speech),
            (std::vector<QString>{"Speak", "Speak from Cursor", "Pause", "Previous Sentence", "Next Sentence",
                                  "Previous Paragraph", "Next Paragraph", "Stop", "Speak Clipboard"}));
  EXPECT_FALSE(app->pauseAction().isEnabled()) << "nothing plays: nothing to pause";

  model.setText(test::manyParts());
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(test::waitUntil([&] { return model.isPlaying(); }));
  EXPECT_TRUE(app->pauseAction().isEnabled());

  // In the editor Space is typing; Ctrl+P pauses and resumes.
  QTest::keyClick(editor, Qt::Key_Space);
  EXPECT_FALSE(model.isPaused());
  EXPECT_TRUE(model.text().endsWith(u' '));
  QTest::keyClick(editor, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(model.isPaused());
  EXPECT_EQ(app->pauseAction().text(), "Resume");
  QTest::keyClick(editor, Qt::Key_P, Qt::ControlModifier);
  EXPECT_FALSE(model.isPaused());

  // Elsewhere in the window Space pauses and resumes, even on a button.
  QWidget* speakBar = app->window().findChild<QWidget*>("speakBar");
  speakBar->setFocus();
  QTest::keyClick(speakBar, Qt::Key_Space);
  EXPECT_TRUE(model.isPaused());
  EXPECT_TRUE(model.isSynthesizing()) << "Space on the Stop button paused rather than stopped";
  QTest::keyClick(speakBar, Qt::Key_Space);
  EXPECT_FALSE(model.isPaused());

  app->stopAction().trigger();
  ASSERT_TRUE(test::waitUntil([&] { return !model.isSynthesizing(); }));
  EXPECT_FALSE(model.isPlaying());
  EXPECT_FALSE(app->pauseAction().isEnabled());
}

TEST_F(WendraTTSAppTest, SpeakBeforeTheModelIsReadyReportsIt) {
  auto app = makeApp(/*installed=*/false);
  app->speakAction().trigger();
  EXPECT_EQ(app->model().errorTitle(), "The speech model is not downloaded yet.");
  EXPECT_FALSE(app->model().isSynthesizing());
}

TEST_F(WendraTTSAppTest, TrayMenuSpeaksTheClipboardWithTheWindowClosed) {
  auto app = makeApp(/*installed=*/true);
  EXPECT_EQ(labels(app->trayMenu()),
            (std::vector<QString>{"Speak clipboard", "Speak selection", "Previous sentence", "Pause", "Next sentence",
                                  "Stop", "—", "Show Wendra TTS", "Quit"}));
  QMenu& tray = app->trayMenu();
  auto item = [&](const char* name) { return tray.findChild<QAction*>(name); };
  // Idle, there is nothing to pause or stop; no item shows a shortcut of the window.
  for (const char* name : {"trayPreviousSentence", "trayPause", "trayNextSentence", "trayStop"})
    EXPECT_FALSE(item(name)->isEnabled()) << name;
  for (QAction* action : tray.actions()) EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();

  // A left click on the item hides the window that shows, and shows it again.
  app->trayActivated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(app->window().isVisible());
  app->trayActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(app->window().isVisible());
  app->trayActivated(QSystemTrayIcon::Context);  // the right click only opens the menu
  EXPECT_TRUE(app->window().isVisible());
  app->window().hide();

  QGuiApplication::clipboard()->setText(test::manyParts());
  tray.actions().at(0)->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return app->model().isSynthesizing(); }));
  EXPECT_TRUE(item("trayStop")->isEnabled());
  EXPECT_EQ(app->model().text(), test::manyParts());
  // Pause, then Stop while paused.
  ASSERT_TRUE(test::waitUntil([&] { return app->model().isPlaying(); }));
  EXPECT_TRUE(item("trayPause")->isEnabled());
  item("trayPause")->trigger();
  EXPECT_TRUE(app->model().isPaused());
  EXPECT_EQ(item("trayPause")->text(), "Resume");
  item("trayStop")->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return !app->model().isSynthesizing(); }));
  EXPECT_EQ(app->model().statusText(), "Stopped");
  EXPECT_FALSE(app->model().isPaused());
  EXPECT_EQ(item("trayPause")->text(), "Pause");
  EXPECT_FALSE(item("trayStop")->isEnabled());

  // The outcome is in the window when it shows again.
  tray.actions().at(7)->trigger();
  EXPECT_TRUE(app->window().isVisible());
  EXPECT_EQ(app->window().findChild<QLabel*>("statusLine")->text(), "Stopped");
}

TEST_F(WendraTTSAppTest, FindInTheEditorWithCtrlFAndF3) {
  auto app = makeApp(/*installed=*/true);
  app->model().setText("Alpha beta. Gamma beta.");
  QPlainTextEdit* editor = editorOf(*app);
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  auto* bar = app->window().findChild<QWidget*>("findBar");
  auto* field = app->window().findChild<QLineEdit*>("findField");
  ASSERT_TRUE(bar && field);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(field->accessibleName(), "Find");

  QTest::keyClicks(field, "BETA");
  auto selected = [&] { return editor->textCursor().selectionStart(); };
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(selected(), 6);
  QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(selected(), 18);
  QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(selected(), 6) << "round the end";
  QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(selected(), 18) << "round the start";
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(selected(), 6);

  auto* notFound = app->window().findChild<QLabel*>("findNotFound");
  field->selectAll();
  QTest::keyClicks(field, "delta");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(notFound->isVisible());
  EXPECT_EQ(selected(), 6) << "the cursor stays where it was";
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(app->model().text(), "Alpha beta. Gamma beta.");
}

TEST_F(WendraTTSAppTest, TheHelpMenuListsEveryShortcutAndSaysWhatWendraIs) {
  auto app = makeApp(/*installed=*/true);
  QMenu* help = app->window().findChild<QMenu*>("helpMenu");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(labels(*help), (std::vector<QString>{"&Keyboard Shortcuts", "&About Wendra TTS"}));

  app->shortcutsAction().trigger();
  ASSERT_NE(app->helpDialog(), nullptr);
  EXPECT_TRUE(app->helpDialog()->isVisible());
  auto* list = app->helpDialog()->findChild<QTreeWidget*>("shortcutsList");
  ASSERT_NE(list, nullptr);
  std::map<QString, QString> keys;
  for (int group = 0; group < list->topLevelItemCount(); ++group) {
    for (int row = 0; row < list->topLevelItem(group)->childCount(); ++row) {
      const QTreeWidgetItem* item = list->topLevelItem(group)->child(row);
      keys[item->text(0)] = item->text(1);
    }
  }
  // Every menu item with a shortcut is there, with its keys as the menus have them.
  for (QMenu* menu : app->window().menuBar()->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) {
      if (action->shortcut().isEmpty()) continue;
      const QString label = QString(action->text()).remove(u'&');
      EXPECT_TRUE(keys.count(label)) << label.toStdString();
      EXPECT_TRUE(keys[label].startsWith(action->shortcut().toString(QKeySequence::NativeText))) << label.toStdString();
    }
  }
  EXPECT_EQ(keys["Speak"], "Ctrl+Return, Ctrl+Enter");
  EXPECT_EQ(keys["Next Sentence"], "Alt+Right");
  EXPECT_EQ(keys["Find…"], "Ctrl+F");
  EXPECT_EQ(keys["Pause or resume, outside text fields"], "Space");

  app->aboutAction().trigger();
  test::settle();
  ASSERT_NE(app->helpDialog(), nullptr);
  EXPECT_EQ(app->helpDialog()->objectName(), "aboutSheet");
  EXPECT_TRUE(QRegularExpression("^Version \\d+\\.\\d+")
                  .match(app->helpDialog()->findChild<QLabel*>("aboutVersion")->text())
                  .hasMatch());
  EXPECT_TRUE(app->helpDialog()->findChild<QLabel*>("aboutLicence")->text().contains("MIT License"));
  EXPECT_TRUE(app->helpDialog()->findChild<QLabel*>("aboutModel")->text().startsWith("Model files from "));
  QTest::keyClick(app->helpDialog(), Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(app->helpDialog(), nullptr);
}

// With a tray, closing hides the window instead: tray_test.cpp, on an X server with a tray host.
TEST_F(WendraTTSAppTest, ClosingTheWindowWithoutATrayQuits) {
  auto app = makeApp(/*installed=*/true);
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
  EXPECT_EQ(app->trayIcon(), nullptr);
  app->window().close();
  EXPECT_FALSE(app->window().isVisible());  // closed: the application quits with it
}

// --- One instance per data folder -------------------------------------------------------------

class SingleInstanceTest : public test::WindowTest {
 protected:
  // The environment of a `wendra-tts` started on the test's data folder, with `extra` on top (an
  // empty value unsets the variable).
  QProcessEnvironment environment(const std::vector<std::pair<QString, QString>>& extra) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", dataHome());
    env.insert("XDG_CACHE_HOME", QString::fromStdString(dir_.file("cache")));
    env.remove("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : extra) value.isEmpty() ? env.remove(name) : env.insert(name, value);
    return env;
  }
  QString dataHome() const { return QString::fromStdString(dir_.path().string()); }
  QString applicationDir() const { return dataHome() + "/Wendra TTS"; }

  // Starts a second `wendra-tts` and waits for it to end; its exit code (-1 if it did not end).
  static int runSecondStart(const QProcessEnvironment& env, QString* errors = nullptr) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(WENDRA_TTS), {});
    if (!test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) {
      second.kill();
      second.waitForFinished();
      return -1;
    }
    if (errors) *errors = QString::fromLocal8Bit(second.readAllStandardError());
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
  }

  // A new folder of `length` bytes' path (at least) inside the test's folder, mode 0700.
  QString folderOfLength(int length) {
    QString path = QString::fromStdString(dir_.file("r" + std::to_string(++folders_)));
    while (path.size() < length)
      path += QStringLiteral("/%1").arg(QString(std::min<int>(50, length - path.size() - 1), u'd'));
    std::filesystem::create_directories(path.toStdString());
    std::filesystem::permissions(path.toStdString(), std::filesystem::perms::owner_all);
    return path;
  }

  // The window of the instance holding `instance`, on the test's bus under the name later starts
  // look for.
  std::unique_ptr<WendraTTSApp> publishedApp(const SingleInstance& instance) {
    static int connections = 0;  // a name per bus: an old name would return the old connection
    auto app = std::make_unique<WendraTTSApp>(makeSetup(/*installed=*/true));
    service_ = std::make_unique<InstanceService>(*app);
    QString error;
    EXPECT_TRUE(service_->publish(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()),
                                                                QStringLiteral("instance%1").arg(++connections)),
                                  instanceBusName(instance.key()), &error))
        << error.toStdString();
    return app;
  }

  int folders_ = 0;
  // The same starting point here as in the processes started by environment().
  test::ScopedEnvironment cache_{"XDG_CACHE_HOME", dir_.file("cache")};
  test::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", std::nullopt};
  test::PrivateSessionBus bus_;  // every process started here meets on it
  std::unique_ptr<InstanceService> service_;
};

// The running instance is reached over the session bus, so the runtime folder plays no part.
TEST_F(SingleInstanceTest, ASecondStartRaisesTheRunningWindowWhateverTheRuntimeFolder) {
  SingleInstance running(applicationDir());
  ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
  EXPECT_EQ(running.problem(), "");
  auto app = publishedApp(running);
  struct Case {
    const char* name;
    std::function<QString()> runtimeDir;  // the value of XDG_RUNTIME_DIR; empty: unset
  };
  const Case cases[] = {
      {"a private runtime folder", [&] { return folderOfLength(20); }},
      {"no runtime folder", [] { return QString(); }},
      {"a relative runtime folder", [] { return QStringLiteral("relative/run"); }},
      {"a runtime folder open to others",
       [&] {
         const QString path = folderOfLength(20);
         std::filesystem::permissions(path.toStdString(), std::filesystem::perms::all);
         return path;
       }},
      {"a runtime folder too long for a socket address", [&] { return folderOfLength(150); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->window().hide();
    EXPECT_EQ(runSecondStart(environment({{"XDG_RUNTIME_DIR", c.runtimeDir()}})), 0);
    EXPECT_TRUE(test::waitUntil([&] { return app->window().isVisible(); }));
  }
}

TEST_F(SingleInstanceTest, OneInstancePerDataFolderWhateverItsSpelling) {
  // The data folder reached through a symlinked XDG_DATA_HOME, with another runtime folder.
  const QString linkedHome = QString::fromStdString(dir_.file("linked"));
  std::filesystem::create_directory_symlink(dir_.path(), linkedHome.toStdString());
  SingleInstance running(applicationDir());
  ASSERT_EQ(running.claim(), SingleInstance::Claim::primary);
  {
    test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folderOfLength(30).toStdString());
    SingleInstance viaLink(linkedHome + "/Wendra TTS/");
    EXPECT_EQ(viaLink.claim(), SingleInstance::Claim::secondary);
  }
  SingleInstance other(dataHome() + "/elsewhere");
  EXPECT_EQ(other.claim(), SingleInstance::Claim::primary);

  // A real second process on the linked spelling finds the running one and raises it.
  auto app = publishedApp(running);
  EXPECT_EQ(runSecondStart(environment({{"XDG_DATA_HOME", linkedHome}})), 0);
  EXPECT_TRUE(test::waitUntil([&] { return app->window().isVisible(); }));
}

TEST_F(SingleInstanceTest, ALockFileNamingALiveProcessIsNoObstacle) {
  // What a lock file says does not matter; only a live holder of its flock does.
  std::filesystem::create_directories(applicationDir().toStdString());
  QFile planted(applicationDir() + "/.wendra-tts.lock");
  ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
  planted.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nwendra_window_test\n" +
                QSysInfo::machineHostName().toUtf8() + "\n");
  planted.close();
  SingleInstance instance(applicationDir());
  EXPECT_EQ(instance.claim(), SingleInstance::Claim::primary);
}

TEST_F(SingleInstanceTest, WhereTheGuardCannotWorkTheWindowStartsAndSaysSoOnce) {
  const QString file = QString::fromStdString(dir_.write("a-file", ""));
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QString>> env;
    const char* said;     // in the one line on standard error
    int secondStartExit;  // what a second start on the same folder does
  };
  const Case cases[] = {
      // The lock works, the bus does not: a second start cannot raise the window, so it says so and
      // leaves the running one alone.
      {"no session bus",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + file + "/bus"}},
       "cannot bring this window forward",
       1},
      // No lock at all: each start runs on its own.
      {"no data folder", {{"XDG_DATA_HOME", file + "/data"}}, "starting without the check", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess window;
    window.setProcessEnvironment(environment(c.env));
    window.start(QStringLiteral(WENDRA_TTS), {});
    ASSERT_TRUE(window.waitForStarted());
    QByteArray errors;
    ASSERT_TRUE(test::waitUntil(
        [&] {
          errors += window.readAllStandardError();
          // Qt may say something of its own first (an unset XDG_RUNTIME_DIR), so wait for our line.
          return errors.contains("wendra-tts:") || window.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20)));
    QTest::qWait(500);  // still running, and nothing more said
    errors += window.readAllStandardError();
    EXPECT_EQ(window.state(), QProcess::Running);
    EXPECT_EQ(errors.count("wendra-tts:"), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(c.said)) << errors.toStdString();

    if (c.secondStartExit != -2) {
      QString said;
      EXPECT_EQ(runSecondStart(environment(c.env), &said), c.secondStartExit);
      EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    }
    window.kill();
    window.waitForFinished();
  }
}

// Whether process `pid` has a handler of its own for `signal` (its SigCgt mask in /proc).
bool catches(qint64 pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// A real window: its start removes what a writer killed mid-write left beside the history, and a
// stop signal quits it the way Quit does (so its last history write is waited for), ending with the
// signal's conventional status rather than by the signal.
TEST_F(SingleInstanceTest, TheWindowTidiesHistoryLeftoversAtStartAndQuitsOnStopSignals) {
  const std::string history = historyFilePath(applicationDir().toStdString());
  std::filesystem::create_directories(applicationDir().toStdString());
  ASSERT_TRUE(saveHistory(history, {{QUuid::createUuid(), "Kept.", "F1", "en", 1.0}}));
  const std::string before = readWholeFile(history);
  const std::string leftover = applicationDir().toStdString() + "/.history.json.5eed0bad.tmp";
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    writeWholeFile(leftover, std::string(100000, '['));
    const std::time_t lastWeek = std::time(nullptr) - 7 * 24 * 3600;
    const timespec times[2] = {{lastWeek, 0}, {lastWeek, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);

    QProcess window;
    QProcessEnvironment env = environment({{"WENDRA_MODELS", QString::fromStdString(test::fixtureModelsDir())}});
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(WENDRA_TTS), {});
    ASSERT_TRUE(window.waitForStarted());
    EXPECT_TRUE(
        test::waitUntil([&] { return !std::filesystem::exists(leftover) || window.state() == QProcess::NotRunning; },
                        std::chrono::seconds(20)));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    ASSERT_TRUE(
        test::waitUntil([&] { return catches(window.processId(), signal) || window.state() == QProcess::NotRunning; },
                        std::chrono::seconds(20)));
    ::kill(static_cast<pid_t>(window.processId()), signal);
    if (!window.waitForFinished(20000)) {
      window.kill();
      window.waitForFinished();
    }
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 128 + signal);
    EXPECT_EQ(readWholeFile(history), before);
  }
}

}  // namespace
}  // namespace wendra::ui
