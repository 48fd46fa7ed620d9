// The window under a real window manager, which puts a title bar above it: on a 1366 × 768 screen
// at 125 % the whole frame, title bar included, stays on the screen, and the minimum size leaves
// room for it. Runs on a private X server with Debian's openbox.

#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "support/x_server.h"
#include "ui/root_view.h"
#include "ui/wendra_tts_app.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

class FramedWindowTest : public test::WindowTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::XServer(1366, 768);
    if (!server_->running() || !server_->startWindowManager()) return;
    managed_ = true;
    qputenv("DISPLAY", server_->display().c_str());
    qputenv("QT_SCALE_FACTOR", "1.25");
    test::widgetPlatform() = "xcb";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!managed_) GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/install-deps.sh installs them)";
  }

  static test::XServer* server_;
  static bool managed_;
};

test::XServer* FramedWindowTest::server_ = nullptr;
bool FramedWindowTest::managed_ = false;

TEST_F(FramedWindowTest, TheTitleBarStaysOnAScreenOf1366By768At125Percent) {
  WendraTTSApp app(makeSetup(/*installed=*/true));
  app.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
  QMainWindow& window = app.window();
  // The window manager has put its frame round the window.
  ASSERT_TRUE(test::waitUntil([&] { return window.frameGeometry().height() > window.geometry().height(); },
                              std::chrono::seconds(10)));
  test::waitUntil([] { return false; }, std::chrono::milliseconds(500));  // let it place and resize
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << "frame " << window.frameGeometry().y() << "+" << window.frameGeometry().height() << " on a screen of "
      << screen.height();

  // Made as small as it goes, the frame still fits; made as large as the minimum allows, too.
  window.resize(1, 1);
  test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_LE(window.frameGeometry().height(), screen.height());
  EXPECT_LE(window.minimumSizeHint().height() + (window.frameGeometry().height() - window.geometry().height()),
            screen.height());
}

}  // namespace
}  // namespace wendra::ui
