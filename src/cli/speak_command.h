#pragma once
// `wendra speak`: the speak rules of the window, run to the end on the terminal.

#include <string>

#include "cli/command_line.h"

namespace wendra::cli {

// Speaks `text` with `options`; returns the process exit status. Messages go to standard error.
int runSpeak(const SpeakOptions& options, const std::string& text);

}  // namespace wendra::cli
