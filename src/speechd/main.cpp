// sd_wendra: Wendra's voices as a speech-dispatcher output module. speech-dispatcher starts it
// with the path of its configuration file and talks to it on standard input and output.
//
// Standard output carries the protocol and nothing else: the descriptor is moved aside for the
// protocol at once, and descriptor 1 then points at standard error, so whatever a library prints
// (the model loader announces itself on standard output) lands in the module log instead.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "speechd/module.h"
#include "speechd/module_config.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a server that went away is a failed write, not a crash
  const int protocolFd = ::dup(STDOUT_FILENO);
  if (protocolFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("sd_wendra: standard output");
    return 1;
  }

  std::vector<std::string> warnings;
  wendra::speechd::ModuleConfig config =
      wendra::speechd::loadModuleConfig(argc > 1 ? argv[1] : std::string(), warnings);
  for (const std::string& warning : warnings) std::fprintf(stderr, "sd_wendra: %s\n", warning.c_str());

  int status = 0;
  {
    wendra::speechd::Module module(STDIN_FILENO, protocolFd, std::move(config));
    status = module.run();
  }
  ::close(protocolFd);
  return status;
}
