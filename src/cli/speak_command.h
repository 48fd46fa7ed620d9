#pragma once
// `wendra speak`: the window's speak job, run to the end on the terminal. Without -o the pieces
// play through the default output device as they are made; with -o they go to one WAV file.

#include <string>

#include "cli/command_line.h"

namespace wendra::cli {

// Speaks `text` with `options`; returns the process exit status. Messages go to standard error.
// Needs a QCoreApplication (the job runs on its event loop). Ctrl+C stops at once.
int runSpeak(const SpeakOptions& options, const std::string& text);

}  // namespace wendra::cli
