/*
 * Starts an Xvfb virtual display on a free display number, optionally with a trayer tray and an
 * openbox window manager on it, and stops them with SIGTERM when the object goes. The constructor
 * learns the display number from a pipe Xvfb writes to; the tray and window manager are started on
 * demand and only while running() holds.
 */
#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace wendra::test {

namespace {

pid_t spawn(std::vector<std::string> arguments, posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH; a pid of 0 stands for failure, so callers test for pid > 0.
  return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

void stop(pid_t pid) {
  // Waiting after SIGTERM reaps the child so it is not left as a zombie.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

XServer::XServer(int width, int height) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  // Xvfb picks a free display and writes its number to the pipe once it accepts clients.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                  &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // With the parent's write end closed, the read ends at end of file if Xvfb exits; each character
  // may wait up to 20 seconds, and an empty number stops Xvfb and leaves server_ at 0.
  std::string number;
  pollfd readable{pipeFds[0], POLLIN, 0};
  char c = 0;
  while (server_ > 0 && ::poll(&readable, 1, 20000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipeFds[0]);
  if (number.empty()) {
    stop(server_);
    server_ = 0;
    return;
  }
  display_ = ":" + number;
}

XServer::~XServer() {
  // The display's clients are stopped before the display itself.
  stop(windowManager_);
  stop(tray_);
  stop(server_);
}

bool XServer::startTray() {
  if (!running()) return false;
  // A repeated call starts no second tray.
  if (tray_ > 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Running through env sets DISPLAY for the child alone, since spawn passes this process's own
  // environment.
  tray_ = spawn({"env", "DISPLAY=" + display_, "trayer", "--edge", "top", "--align", "right", "--SetDockType", "true"},
                &actions);
  posix_spawn_file_actions_destroy(&actions);
  return tray_ > 0;
}

}  // namespace wendra::test

namespace wendra::test {

bool XServer::startWindowManager() {
  if (!running()) return false;
  // A repeated call starts no second window manager; its output and errors go to /dev/null like
  // the tray's.
  if (windowManager_ > 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  windowManager_ = spawn({"env", "DISPLAY=" + display_, "openbox", "--sm-disable"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return windowManager_ > 0;
}

}  // namespace wendra::test
