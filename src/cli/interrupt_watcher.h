#pragma once
// While an InterruptWatcher lives, Ctrl+C (SIGINT) and SIGTERM no longer end the process: each one
// calls `onInterrupt` with the signal's number from the Qt event loop of the thread that made the
// watcher, and the caller ends its work promptly (exit statuses 130 and 143 by convention). The signal
// handler only writes a byte to a pipe, the one thing that is safe to do there.
// One watcher at a time; needs a QCoreApplication.

#include <functional>
#include <memory>

#include <QSocketNotifier>

namespace wendra::cli {

class InterruptWatcher {
 public:
  explicit InterruptWatcher(std::function<void(int signal)> onInterrupt);
  // Restores the default handlers and closes the pipe.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace wendra::cli
