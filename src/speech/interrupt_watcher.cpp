/*
 * Routes the handled signals through a self-pipe: the handler writes the signal number as one
 * byte, and a QSocketNotifier on the read end calls onInterrupt from the event loop.
 */
#include "speech/interrupt_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace wendra {

namespace {

int interruptPipe[2] = {-1, -1};

void onSignal(int signal) {
  // errno is saved and restored so the interrupted code never sees the write's error.
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] ssize_t ignored = ::write(interruptPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void(int signal)> onInterrupt) {
  if (::pipe2(interruptPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  notifier_ = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [onInterrupt = std::move(onInterrupt)] {
    char byte = 0;
    // Read back as unsigned char so the byte maps back to the signal number.
    if (::read(interruptPipe[0], &byte, 1) == 1) onInterrupt(static_cast<unsigned char>(byte));
  });
  for (int signal : kInterruptSignals) std::signal(signal, onSignal);
}

InterruptWatcher::~InterruptWatcher() {
  for (int signal : kInterruptSignals) std::signal(signal, SIG_DFL);
  notifier_.reset();
  ::close(interruptPipe[0]);
  ::close(interruptPipe[1]);
  interruptPipe[0] = interruptPipe[1] = -1;
}

}  // namespace wendra
