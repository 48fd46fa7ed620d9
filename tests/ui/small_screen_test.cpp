// Small screens: the window keeps its usual 760 × 620 minimum where the screen has room, and on a
// smaller one (a 1366 × 768 laptop at 125 %, a 1080p screen at 200 %) shrinks so that every
// control stays on the screen. The whole window runs on a real X server at 200 %.

#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "support/x_server.h"
#include "ui/main_view.h"
#include "ui/root_view.h"
#include "ui/wendra_tts_app.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

TEST(MinimumContentSize, TheUsualMinimumWhereItFitsWhatFitsElsewhere) {
  const QSize layout(500, 380);
  const QSize menuBar(0, 30);
  const struct {
    const char* screen;
    QSize available;  // device-independent pixels, panel taken off
    QSize expected;
  } cases[] = {
      {"1920 × 1080 at 100 %", {1920, 1040}, {760, 620}},         {"1366 × 768 at 100 %", {1366, 728}, {760, 620}},
      {"1366 × 768 at 125 %", {1093, 582}, {760, 552}},           {"1920 × 1080 at 200 %", {960, 508}, {760, 478}},
      {"smaller than the layout can go", {400, 300}, {500, 380}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    EXPECT_EQ(minimumContentSize(c.available, menuBar, layout), c.expected);
  }
}

class SmallScreenTest : public test::WindowTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::XServer(1920, 1080);
    if (!server_->running()) return;
    qputenv("DISPLAY", server_->display().c_str());
    qputenv("QT_SCALE_FACTOR", "2");
    test::widgetPlatform() = "xcb";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  }

  static test::XServer* server_;
};

test::XServer* SmallScreenTest::server_ = nullptr;

TEST_F(SmallScreenTest, EveryControlStaysOnAScreenOf960By540) {
  WendraTTSApp app(makeSetup(/*installed=*/true));
  app.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
  test::settle();
  const QRect screen = app.window().screen()->availableGeometry();
  ASSERT_EQ(screen.size(), QSize(960, 540));

  // Made as small as it goes, as a user would on that screen.
  app.window().resize(app.window().minimumSizeHint().boundedTo(screen.size()));
  app.window().resize(1, 1);
  ASSERT_TRUE(test::waitUntil([&] { return app.window().height() <= screen.height(); }));
  test::settle();
  EXPECT_TRUE(screen.contains(app.window().frameGeometry())) << app.window().height();
  MainView* main = app.rootView().mainView();
  ASSERT_NE(main, nullptr);
  for (const char* name : {"editor", "voice", "quality", "speed", "speakBar", "saveWAV", "copyAudio", "settings"}) {
    QWidget* control = test::findIn(*main, name);
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    EXPECT_TRUE(screen.contains(onScreen)) << name;
    EXPECT_TRUE(control->isVisible()) << name;
  }
  EXPECT_GE(test::findIn(*main, "editor")->height(), 40);  // the editor gave up height, not all of it
}

}  // namespace
}  // namespace wendra::ui
