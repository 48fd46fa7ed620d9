/*
 * Runs the model download on the terminal and reports each model file's install state. runDownload
 * returns at once when the downloader starts out ready. Otherwise it lets stop signals cancel the
 * download, feeds the downloader's progress signals to a ProgressDisplay, and runs the Qt event
 * loop until the state leaves downloading. The final state picks the message and the exit status.
 * runCheck reads each file's size through ModelStore and prints one line per file plus a summary.
 */
#include "cli/download_command.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <QCoreApplication>

#include "cli/diagnostics.h"
#include "core/model_store.h"
#include "download/byte_format.h"
#include "download/install_obstruction.h"
#include "download/model_downloader.h"
#include "speech/interrupt_watcher.h"

namespace wendra::cli {

namespace {

// One line of progress on standard error: on a terminal redrawn in place, otherwise printed when
// the file changes and then at most every five seconds, so logs stay short.
class ProgressDisplay {
 public:
  // Whether standard error is a terminal is decided once, here, and it picks between redrawing the
  // line and appending new lines.
  explicit ProgressDisplay(const ModelDownloader& downloader)
      : downloader_(downloader), terminal_(::isatty(STDERR_FILENO) == 1) {}

  void update() {
    if (downloader_.state() != ModelDownloader::State::downloading) return;
    const QString file = downloader_.currentFile();
    const auto now = std::chrono::steady_clock::now();
    // Off a terminal, an update for the same file less than five seconds after the last printed
    // line is dropped, while a new file prints at once.
    if (!terminal_ && file == lastFile_ && now - lastPrinted_ < std::chrono::seconds(5)) return;
    lastFile_ = file;
    lastPrinted_ = now;

    std::string line = formatByteCount(downloader_.doneBytes()) + " of " + formatByteCount(downloader_.totalBytes()) +
                       " (" + std::to_string(static_cast<int>(downloader_.overall() * 100)) + "%)";
    if (!downloader_.speedText().isEmpty()) line += "  " + downloader_.speedText().toStdString();
    if (!file.isEmpty()) line += "  " + file.toStdString();
    if (terminal_) {
      // Carriage return plus erase-to-end-of-line rewrites the line in place, with no leftovers
      // from a longer earlier line.
      std::fprintf(stderr, "\r\033[K%s", line.c_str());
      drawn_ = true;
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  // Ends the redrawn line so later output starts on a line of its own.
  void finish() {
    if (drawn_) std::fputc('\n', stderr);
  }

 private:
  const ModelDownloader& downloader_;
  const bool terminal_;
  bool drawn_ = false;
  QString lastFile_;
  std::chrono::steady_clock::time_point lastPrinted_{};
};

constexpr const char* kObstructedTitle =
    "Something stands in the way of the model files. Remove it and run `wendra download` again.";

// The downloader's failure title in the tool's words: the window's titles name its Resume and
// Retry buttons, which the tool does not have.
std::string toolTitle(const QString& windowTitle) {
  if (windowTitle == kNetworkErrorTitle) {
    return "No network connection. Connect to the internet and run `wendra download` again; finished files are kept.";
  }
  if (windowTitle == kDiskFullErrorTitle)
    return "Your disk is full. Free up about 400 MB and run `wendra download` again.";
  if (windowTitle == kDownloadFailedErrorTitle) {
    return "The download failed. Run `wendra download` again to continue where it stopped.";
  }
  // Any other title passes through unchanged.
  return windowTitle.toStdString();
}

}  // namespace

int runDownload(const std::optional<std::string>& baseUrl) {
  DownloadPlan plan;
  if (baseUrl) plan.baseUrl = *baseUrl;
  ModelDownloader downloader(plan);
  if (downloader.state() == ModelDownloader::State::ready) {
    std::fprintf(stderr, "All model files are installed in %s.\n", plan.modelsDir.c_str());
    return kExitSuccess;
  }

  // Ctrl+C and the other stop signals pause: the partial files keep their bytes.
  int stopSignal = 0;
  // Only the first signal is kept for the exit status, but every signal calls cancel again.
  std::optional<InterruptWatcher> interruption(std::in_place, [&](int signal) {
    if (stopSignal == 0) stopSignal = signal;
    downloader.cancel();
  });

  ProgressDisplay display(downloader);
  QObject::connect(&downloader, &ModelDownloader::doneBytesChanged, [&] { display.update(); });
  QObject::connect(&downloader, &ModelDownloader::currentFileChanged, [&] { display.update(); });
  QObject::connect(&downloader, &ModelDownloader::stateChanged, [&](ModelDownloader::State state) {
    if (state != ModelDownloader::State::downloading) QCoreApplication::quit();
  });

  downloader.start();
  // start() may already have left the downloading state, so the loop runs only while there is
  // still something to wait for.
  if (downloader.state() == ModelDownloader::State::downloading) QCoreApplication::exec();
  // The progress line is ended and default signal handling is restored before any closing message
  // is printed.
  display.finish();
  interruption.reset();

  switch (downloader.state()) {
    case ModelDownloader::State::ready:
      std::fprintf(stderr, "All model files are installed in %s.\n", plan.modelsDir.c_str());
      return kExitSuccess;
    case ModelDownloader::State::paused:
      std::fprintf(stderr, "The download is paused. Run `wendra download` again to resume it.\n");
      // A pause with no recorded signal still exits as if Ctrl+C had caused it.
      return exitStatusAfter(stopSignal != 0 ? stopSignal : SIGINT);
    default:
      // The tool has no "Retry from scratch" to clear what is in the way; the user does.
      if (findInstallObstruction(plan.modelsDir, plan.files)) {
        reportError(kObstructedTitle, downloader.errorDetails().toStdString());
      } else {
        reportError(toolTitle(downloader.errorTitle()), downloader.errorDetails().toStdString());
      }
      return kExitFailure;
  }
}

int runCheck() {
  const std::string modelsDir = ModelStore::modelsDir();
  bool allComplete = true;
  for (const ModelFile& file : ModelStore::files()) {
    const std::int64_t size = ModelStore::fileSize(modelsDir + "/" + file.path);
    std::string state;
    if (ModelStore::isComplete(file, size)) {
      state = "complete";
    } else {
      allComplete = false;
      const std::int64_t partial = ModelStore::fileSize(ModelStore::partPath(file));
      // An installed file of the wrong size is reported before any partial file, and the file
      // counts as missing only when neither has bytes.
      if (size > 0) {
        state = "wrong size (" + std::to_string(size) + " bytes)";
      } else if (partial > 0) {
        state = "partial (" + std::to_string(partial) + " of " + std::to_string(file.size) + " bytes)";
      } else {
        state = "missing";
      }
    }
    // Paths are padded to 28 columns so the states line up.
    std::printf("%-28s %s\n", file.path.c_str(), state.c_str());
  }
  std::printf("%s: %s\n", modelsDir.c_str(), allComplete ? "every model file is complete" : "incomplete");
  return allComplete ? 0 : 1;
}

}  // namespace wendra::cli
