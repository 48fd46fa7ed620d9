#pragma once
// Window tests that need a real display (a system tray, the primary selection): one private X
// server (Xvfb) for the suite, and the suite's one QApplication on it through the xcb platform.
// Tests are skipped where Xvfb is missing.

#include "support/x_server.h"
#include "window_fixture.h"

namespace wendra::test {

class X11WindowTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new XServer;
    if (!server_->running()) return;
    qputenv("DISPLAY", server_->display().c_str());
    widgetPlatform() = "xcb";
  }
  static void TearDownTestSuite() {
    // The application stays (Qt cannot be made twice in a process); only the helpers go.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  }

  inline static XServer* server_ = nullptr;
};

}  // namespace wendra::test
