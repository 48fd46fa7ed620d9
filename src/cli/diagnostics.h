#pragma once
// How `wendra` reports: every message goes to standard error, runtime errors start with "wendra: "
// and their details follow on lines of their own.

#include <string>

namespace wendra::cli {

// "wendra: TITLE", then DETAILS (when not empty) on the next line, to standard error.
void reportError(const std::string& title, const std::string& details);

// The exit statuses of the tool, shared by every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// `speak` without -o found no sound output it could use (no device, no sound server, a device
// that failed while playing), so a script can write a file instead.
inline constexpr int kExitNoSoundOutput = 3;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT
inline constexpr int kExitTerminated = 143;   // 128 + SIGTERM

}  // namespace wendra::cli
