#pragma once
// While an InterruptWatcher lives, Ctrl+C (SIGINT), SIGTERM, SIGHUP (the terminal went away) and
// SIGQUIT no longer end the process outright: each one calls `onInterrupt` with the signal's number
// from the Qt event loop of the thread that made the watcher, and the caller ends its work promptly,
// cleaning up as it goes, with the conventional status exitStatusAfter(signal). The signal handler
// only writes a byte to a pipe, the one thing that is safe to do there.
// The tool ends its command this way; the window quits as its Quit command does, so that what it
// still has to write (the history) reaches the disk. One watcher at a time; needs a
// QCoreApplication.

#include <csignal>
#include <functional>
#include <memory>

#include <QSocketNotifier>

namespace wendra {

// The signals a watcher handles.
inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// 128 + signal: the status a shell shows for a process ended by that signal (130 after Ctrl+C).
inline int exitStatusAfter(int signal) { return 128 + signal; }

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

}  // namespace wendra
