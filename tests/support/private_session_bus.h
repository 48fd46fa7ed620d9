#pragma once
// A session bus of the test's own: a real dbus-daemon on a socket in a temporary folder, so tests
// never meet the user's bus or another suite's names. While the object lives,
// DBUS_SESSION_BUS_ADDRESS names it (set it up before anything in the process first uses the
// session bus). Programs in `serviceDir` service files are started by the bus on demand, with
// the environment the daemon was started with plus `activationEnv`. Tests only.

#include <string>
#include <utility>
#include <vector>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace wendra::test {

class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::string& serviceDir = {},
                             const std::vector<std::pair<std::string, std::string>>& activationEnv = {});
  ~PrivateSessionBus();  // stops the daemon (its bus-started programs lose the bus and end)
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  // Ends the daemon now: the bus goes away under whoever uses it.
  void stop();

 private:
  TempDir dir_;
  std::string address_;
  int pid_ = -1;
  std::optional<ScopedEnvironment> environment_;
};

}  // namespace wendra::test
