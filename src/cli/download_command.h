#pragma once
// `wendra download` and `wendra check`: the first-run download and the completeness check of the
// per-user model files, on the terminal.

#include <optional>
#include <string>

namespace wendra::cli {

// Runs the downloader to its end with a progress display; Ctrl+C pauses cleanly (partial files
// keep their bytes, the next run resumes). Exit status 0 only when every file is installed.
// Needs a QCoreApplication.
int runDownload(const std::optional<std::string>& baseUrl);

// Prints each model file's state; exit status 0 only when every file is complete.
int runCheck();

}  // namespace wendra::cli
