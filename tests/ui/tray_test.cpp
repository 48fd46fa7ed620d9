// The application object with a real system tray: a private X server with a tray host on it.
// Closing the window hides it to the tray; Quit, from the File menu or the tray's menu, ends the
// application even then; a tray that appears after the start gets the item.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "ui/wendra_tts_app.h"
#include "x11_window_fixture.h"

namespace wendra::ui {
namespace {

class TrayTest : public test::X11WindowTest {
 protected:
  static bool startTray() {
    return server_->startTray() &&
           test::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(20));
  }
  std::unique_ptr<WendraTTSApp> makeApp() {
    auto app = std::make_unique<WendraTTSApp>(makeSetup(/*installed=*/true));
    app->showWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    return app;
  }
  // Runs the event loop with `quit` triggered from inside it; what QApplication::exec returned,
  // or -1 when the loop was still running after ten seconds.
  static int execTriggering(QAction& quit) {
    QTimer::singleShot(0, &quit, &QAction::trigger);
    QTimer::singleShot(10000, [] { QCoreApplication::exit(-1); });
    return QApplication::exec();
  }
};

TEST_F(TrayTest, ATrayThatAppearsLaterGetsTheItem) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray already runs on this display";
  auto app = makeApp();
  EXPECT_EQ(app->trayIcon(), nullptr);
  ASSERT_TRUE(startTray());
  ASSERT_TRUE(test::waitUntil([&] { return app->trayIcon() && app->trayIcon()->isVisible(); }));
  EXPECT_EQ(app->trayIcon()->toolTip(), "Wendra TTS");
}

TEST_F(TrayTest, ClosingHidesToTheTrayAndQuitEndsTheApplicationAnyway) {
  ASSERT_TRUE(startTray());
  const struct {
    const char* where;
    bool windowClosedFirst;
  } cases[] = {{"File › Quit with the window open", false}, {"the tray's Quit with the window closed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto app = makeApp();
    ASSERT_NE(app->trayIcon(), nullptr);
    if (c.windowClosedFirst) {
      app->window().close();
      EXPECT_FALSE(app->window().isVisible());  // hidden, the application still running
    }
    QAction* quit =
        c.windowClosedFirst ? app->trayMenu().actions().last() : app->window().menuBar()->findChild<QAction*>("quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(execTriggering(*quit), 0);
  }
}

}  // namespace
}  // namespace wendra::ui
