#include "support/private_session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace wendra::test {

PrivateSessionBus::PrivateSessionBus(const std::string& serviceDir,
                                     const std::vector<std::pair<std::string, std::string>>& activationEnv) {
  const std::string socket = dir_.file("bus");
  {
    std::ofstream config(dir_.file("session.conf"));
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
           << socket << "</listen>\n  <auth>EXTERNAL</auth>\n";
    if (!serviceDir.empty()) config << "  <servicedir>" << serviceDir << "</servicedir>\n";
    config << "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  }
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  // Everything the child needs is made before fork: a threaded process may only exec after it.
  const std::string config = "--config-file=" + dir_.file("session.conf");
  const std::string printAddress = "--print-address=" + std::to_string(ready[1]);
  std::vector<std::string> environment;
  // The first entry of a name is the one a program sees.
  for (const auto& [name, value] : activationEnv) environment.push_back(name + "=" + value);
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--nopidfile", printAddress.c_str(), nullptr};
  // The daemon, and every program it starts, write elsewhere than the test's own output: a
  // program left running must not keep the test runner waiting for that output to end.
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
    ::execvpe("dbus-daemon", const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  ::close(quiet);
  // The daemon prints its address once it listens.
  std::string line;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(ready[0]);
  if (line.empty()) throw std::runtime_error("dbus-daemon did not start (is it installed?)");
  address_ = line;
  environment_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

void PrivateSessionBus::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PrivateSessionBus::~PrivateSessionBus() { stop(); }

}  // namespace wendra::test
