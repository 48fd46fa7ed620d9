#pragma once
// Runs a program as a user would: arguments, standard input, extra environment, captured output
// and exit status, and optionally a signal (Ctrl+C's SIGINT, or SIGTERM) sent once a condition holds.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wendra::test {

struct ProcessOptions {
  std::string input;                                     // fed on standard input
  std::vector<std::pair<std::string, std::string>> env;  // set on top of this process's environment
  std::function<bool()> interruptWhen;                   // polled; `interruptSignal` is sent once it holds
  int interruptSignal = 2;                               // SIGINT (Ctrl+C); SIGTERM is 15
  // Sends the signal only once the program has a handler for it (its own, not the default action),
  // so a test of that handler does not depend on how quickly a busy machine starts the program.
  bool interruptOnceHandled = false;
  std::string inputPath;   // when set, standard input is this file (or folder) instead of `input`
  std::string outputPath;  // when set, standard output goes here (e.g. /dev/full) and `out` stays empty
  std::string errorPath;   // when set, standard error goes here (a test can watch it) and `err` is read from it
};

struct ProcessResult {
  int status = -1;  // exit status; -1 when killed by a signal or not started
  std::string out;
  std::string err;
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace wendra::test
