#pragma once
// A private X server for the tests that need a real display (a tray host, a window manager's
// frame, a screen's size): Xvfb on a display number it picks itself, optionally with Debian's
// `trayer` as the system tray and `openbox` as the window manager. All are stopped, by their process
// ids, when the object goes. Test thread only.

#include <string>
#include <sys/types.h>

namespace wendra::test {

class XServer {
 public:
  // Starts Xvfb with one screen of `width` × `height` pixels; `running()` says whether it came up
  // (Xvfb may be missing).
  XServer(int width = 1280, int height = 800);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }
  // Starts a tray host on the display; false when it cannot be started.
  bool startTray();
  // Starts a window manager (Debian's openbox) that frames windows with a title bar; false when it
  // cannot be started.
  bool startWindowManager();

 private:
  std::string display_;
  pid_t server_ = 0;
  pid_t tray_ = 0;
  pid_t windowManager_ = 0;
};

}  // namespace wendra::test
