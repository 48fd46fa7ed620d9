#pragma once
// sd_wendra as speech-dispatcher runs it: a child process with its standard input and output on
// pipes, driven one protocol line at a time. Reads wait for a condition (a line arriving) with a
// generous deadline, never for a fixed time. Every line the module writes is checked to be
// protocol ("NNN-…" or "NNN …"); anything else fails the test that is running.
//
// Events come back as short strings: "AUDIO" blocks are decoded into `samples` (the 705 block's
// 16-bit samples) and `sampleRate`; "MARK name" for a 700 index mark; any other line as it is.
//
// Tests only; one thread. The destructor closes the module's input and waits for it to exit
// (killing it if it does not within the deadline).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "speechd/protocol_writer.h"
#include "support/temp_dir.h"

extern char** environ;

namespace wendra::test {

struct ModuleEvent {
  std::string text;  // "AUDIO", "MARK name", or the protocol line
  std::vector<std::int16_t> samples;
  std::int64_t sampleRate = 0;
};

class ModuleSession {
 public:
  static constexpr auto kDeadline = std::chrono::seconds(30);

  // Starts `program` with `configPath` as its argument and `env` added to this environment.
  ModuleSession(const std::string& program, const std::string& configPath,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The engine's cache of optimized models goes into the session's own folder.
    env.emplace_back("XDG_CACHE_HOME", io_.file("cache"));
    std::vector<std::string> argv{program, configPath};
    std::vector<std::string> envp;
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const auto& [name, value] : env)
        replaced = replaced || std::strncmp(*e, (name + "=").c_str(), name.size() + 1) == 0;
      if (!replaced) envp.emplace_back(*e);
    }
    for (const auto& [name, value] : env) envp.push_back(name + "=" + value);
    std::vector<char*> argvp, envpp;
    for (auto& s : argv) argvp.push_back(s.data());
    argvp.push_back(nullptr);
    for (auto& s : envp) envpp.push_back(s.data());
    envpp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argvp.data(), envpp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toModule_ = in[1];
    fromModule_ = out[0];
    ::signal(SIGPIPE, SIG_IGN);
  }

  ~ModuleSession() {
    closeInput();
    if (fromModule_ >= 0) ::close(fromModule_);
    if (!exitStatus_) waitForExit();
  }

  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  void send(const std::string& text) {
    std::string_view rest(text);
    while (!rest.empty()) {
      const ssize_t n = ::write(toModule_, rest.data(), rest.size());
      if (n <= 0) {
        ADD_FAILURE() << "the module stopped reading its input";
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // SPEAK/CHAR/KEY/SET-style command with a body, up to and including the reply after the dot.
  std::string command(const std::string& name, const std::string& body) {
    send(name + "\n");
    const std::string first = line();
    send(body + "\n.\n");
    return first + "|" + line();
  }

  void closeInput() {
    if (toModule_ >= 0) ::close(toModule_);
    toModule_ = -1;
  }

  // The next protocol line (empty when the module has closed its output or the deadline passed).
  std::string line() {
    std::optional<std::string> next = rawLine();
    if (!next) return "";
    if (next->size() < 4 || !std::isdigit(static_cast<unsigned char>((*next)[0])) ||
        ((*next)[3] != '-' && (*next)[3] != ' ')) {
      ADD_FAILURE() << "not a protocol line on standard output: " << *next;
    }
    return *next;
  }

  // The next event, with audio blocks decoded and index marks folded into one.
  ModuleEvent event() {
    ModuleEvent event;
    std::string first = line();
    if (first.rfind("705-", 0) == 0) {
      std::string header = first;
      while (header.rfind("705-AUDIO", 0) != 0) {
        if (header.rfind("705-sample_rate=", 0) == 0) event.sampleRate = std::stoll(header.substr(16));
        header = line();
        if (header.empty()) return event;
      }
      const std::string bytes = speechd::unescapeAudioBytes(std::string_view(header).substr(10));
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        event.samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                          (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
      }
      EXPECT_EQ(line(), "705 AUDIO");
      event.text = "AUDIO";
    } else if (first.rfind("700-", 0) == 0) {
      event.text = "MARK " + first.substr(4);
      EXPECT_EQ(line(), "700 INDEX MARK");
    } else {
      event.text = first;
    }
    return event;
  }

  // Events up to and including the first one in `enders` ("702 END", "703 STOP", …).
  std::vector<ModuleEvent> eventsUntil(const std::vector<std::string>& enders) {
    std::vector<ModuleEvent> events;
    for (;;) {
      events.push_back(event());
      const std::string& text = events.back().text;
      if (text.empty()) return events;
      for (const std::string& ender : enders) {
        if (text == ender) return events;
      }
    }
  }

  // The exit status once the module has ended (-1 when it was killed).
  int waitForExit() {
    if (exitStatus_) return *exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the module did not exit";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::poll(nullptr, 0, 10);
    }
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *exitStatus_;
  }

  // The module's peak resident memory so far, in KiB (VmHWM); 0 when it cannot be read.
  long peakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string field;
    long value = 0;
    while (status >> field) {
      if (field == "VmHWM:" && status >> value) return value;
    }
    return 0;
  }

  // What the module wrote on standard error.
  std::string errors() const {
    std::ifstream in(errPath());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string errPath() const { return io_.file("stderr"); }

  std::optional<std::string> rawLine() {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string out = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return out;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "no line from the module in time; it wrote on standard error:\n" << errors();
        return std::nullopt;
      }
      pollfd fd{fromModule_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char block[1 << 16];
      const ssize_t n = ::read(fromModule_, block, sizeof block);
      if (n <= 0) return std::nullopt;
      buffer_.append(block, static_cast<std::size_t>(n));
    }
  }

  TempDir io_;
  pid_t pid_ = -1;
  int toModule_ = -1;
  int fromModule_ = -1;
  std::string buffer_;
  std::optional<int> exitStatus_;
};

// The samples of every AUDIO event in `events`, end to end.
inline std::vector<std::int16_t> audioOf(const std::vector<ModuleEvent>& events) {
  std::vector<std::int16_t> all;
  for (const ModuleEvent& e : events) all.insert(all.end(), e.samples.begin(), e.samples.end());
  return all;
}

// The events without their AUDIO blocks, one "AUDIO" standing for each run of them.
inline std::vector<std::string> shapeOf(const std::vector<ModuleEvent>& events) {
  std::vector<std::string> shape;
  for (const ModuleEvent& e : events) {
    if (e.text == "AUDIO" && !shape.empty() && shape.back() == "AUDIO") continue;
    shape.push_back(e.text);
  }
  return shape;
}

}  // namespace wendra::test
