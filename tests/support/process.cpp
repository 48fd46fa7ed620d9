/*
 * Starts a program with posix_spawn, with its standard input, output and error going to files in a
 * fresh temporary directory or to paths the caller names. The program gets this process's
 * environment with the caller's variables laid over it. runProcess then waits for the program,
 * optionally sending one signal once a caller condition holds, and reads the captured files back
 * into the result.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace wendra::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// This process's environment with `overrides` replacing or adding variables.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& [name, value] : overrides) {
      // Matching "NAME=" rather than NAME alone keeps an override of PATH from also dropping
      // PATHEXT; a matched entry is left out so the override appended below is the only one.
      replaced = replaced || std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) == 0;
    }
    if (!replaced) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Whether process `pid` catches `signal` with a handler of its own (the SigCgt mask of
// /proc/PID/status).
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // The mask is hexadecimal with bit N-1 for signal N, so SIGINT (2) is bit 1 and SIGTERM (15)
    // is bit 14; an ended process has no status file, giving false.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  return false;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  TempDir io;
  const std::string inPath = io.write("in", options.input), outPath = io.file("out"), errPath = io.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string stdinPath = options.inputPath.empty() ? inPath : options.inputPath;
  const std::string stdoutPath = options.outputPath.empty() ? outPath : options.outputPath;
  const std::string stderrPath = options.errorPath.empty() ? errPath : options.errorPath;
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environmentWith(options.env);
  std::vector<char*> argvPointers = pointersTo(argv), envpPointers = pointersTo(envp);

  ProcessResult result;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envpPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // A program that could not be started leaves status at -1 and out and err empty.
  if (spawned != 0) return result;

  bool interrupted = false;
  int status = 0;
  for (;;) {
    // With a condition to poll, waitpid does not block and the loop checks the condition about
    // every 5 ms; without one it blocks until the program ends.
    pid_t done = ::waitpid(pid, &status, options.interruptWhen ? WNOHANG : 0);
    if (done == pid) break;
    // With interruptOnceHandled the signal waits until /proc shows the program's own handler, so
    // it does not meet the default action before the handler is installed.
    if (!interrupted && options.interruptWhen() &&
        (!options.interruptOnceHandled || catches(pid, options.interruptSignal))) {
      ::kill(pid, options.interruptSignal);
      // The signal is sent at most once, however long the condition keeps holding.
      interrupted = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // outPath is only written when no outputPath was given, so out stays empty otherwise; err is
  // read from wherever standard error went.
  result.out = slurp(outPath);
  result.err = slurp(stderrPath);
  return result;
}

}  // namespace wendra::test
