// The application object: the Speech menu's shortcuts from inside the editor, the tray menu's
// commands with the window closed, the window's close rule, and one process per data folder.

#include "ui/wendra_tts_app.h"

#include <QClipboard>
#include <QLabel>
#include <QLockFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "support/scoped_environment.h"
#include "ui/main_view.h"
#include "ui/root_view.h"
#include "ui/single_instance.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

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

TEST_F(WendraTTSAppTest, SpeakBeforeTheModelIsReadyReportsIt) {
  auto app = makeApp(/*installed=*/false);
  app->speakAction().trigger();
  EXPECT_EQ(app->model().errorTitle(), "The speech model is not downloaded yet.");
  EXPECT_FALSE(app->model().isSynthesizing());
}

TEST_F(WendraTTSAppTest, TrayMenuSpeaksTheClipboardWithTheWindowClosed) {
  auto app = makeApp(/*installed=*/true);
  EXPECT_EQ(labels(app->trayMenu()), (std::vector<QString>{"Speak clipboard", "Stop", "—", "Show Wendra TTS", "Quit"}));
  app->window().hide();

  QGuiApplication::clipboard()->setText(test::manyParts());
  app->trayMenu().actions().at(0)->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return app->model().isSynthesizing(); }));
  EXPECT_EQ(app->model().text(), test::manyParts());
  app->trayMenu().actions().at(1)->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return !app->model().isSynthesizing(); }));
  EXPECT_EQ(app->model().statusText(), "Stopped");

  // The outcome is in the window when it shows again.
  app->trayMenu().actions().at(3)->trigger();
  EXPECT_TRUE(app->window().isVisible());
  EXPECT_EQ(app->window().findChild<QLabel*>("statusLine")->text(), "Stopped");
}

TEST_F(WendraTTSAppTest, ClosingTheWindowHidesItOnlyWhereATrayCanBringItBack) {
  auto app = makeApp(/*installed=*/true);
  app->window().close();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_EQ(app->trayIcon(), nullptr);
    EXPECT_FALSE(app->window().isVisible());  // closed: the application quits with it
    GTEST_SKIP() << "no system tray on this platform; the tray-present case needs one";
  }
  ASSERT_NE(app->trayIcon(), nullptr);
  EXPECT_FALSE(app->window().isVisible());
  EXPECT_EQ(app->trayIcon()->toolTip(), "Wendra TTS");
}

// How a second start reaches the first is in instance_service_test.cpp.
TEST_F(WendraTTSAppTest, OneInstancePerDataFolder) {
  test::TempDir runtime;
  test::ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
  const QString dataHome = QString::fromStdString(dir_.path().string());
  SingleInstance running(instanceLockPath(dataHome + "/Wendra TTS"));
  ASSERT_TRUE(running.claim());
  SingleInstance second(instanceLockPath(dataHome + "/Wendra TTS"));
  EXPECT_FALSE(second.claim());
  // Another data folder is another instance.
  SingleInstance other(instanceLockPath(dataHome + "/elsewhere"));
  EXPECT_TRUE(other.claim());
}

TEST_F(WendraTTSAppTest, ALockLeftByAGoneProcessIsTakenOver) {
  const QString lockPath = instanceLockPath(QString::fromStdString(dir_.path().string()));
  {
    // A lock file as a crashed process leaves it: written by a process that no longer runs.
    QProcess child;
    child.start("/bin/sh", {"-c", "echo $$"});
    ASSERT_TRUE(child.waitForFinished());
    const QByteArray pid = child.readAllStandardOutput().trimmed();
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(pid + "\nwendra-tts\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  }
  SingleInstance instance(lockPath);
  EXPECT_TRUE(instance.claim());
}

}  // namespace
}  // namespace wendra::ui
