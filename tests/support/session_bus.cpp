#include "support/session_bus.h"

#include <signal.h>

#include <sstream>

#include "support/process.h"

namespace wendra::test {

SessionBus::SessionBus() {
  // The daemon forks once it listens; the parent prints where and which process, then exits.
  const ProcessResult started =
      runProcess("/usr/bin/dbus-daemon", {"--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"});
  std::istringstream lines(started.out);
  std::string address, pid;
  if (started.status != 0 || !std::getline(lines, address) || !std::getline(lines, pid)) return;
  address_ = address;
  daemon_ = static_cast<pid_t>(std::stol(pid));
}

SessionBus::~SessionBus() {
  if (daemon_ > 0) ::kill(daemon_, SIGTERM);
}

}  // namespace wendra::test
