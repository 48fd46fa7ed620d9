#pragma once
// A private D-Bus session bus for one test: a dbus-daemon of its own, so that stand-in services
// never meet the desktop's (or another test's) names. Stopped by its process id when the object
// goes. Test thread only.

#include <string>
#include <sys/types.h>

namespace wendra::test {

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Empty when dbus-daemon could not be started.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t daemon_ = 0;
};

}  // namespace wendra::test
