#pragma once
// The one object through which the application synthesizes speech. It keeps a loaded pipeline and
// the ONNX Runtime environment it was made with between requests, remembers the directory it came
// from (so loading the same directory again is free) and caches voice styles by file path.
//
// Ownership: the engine owns the pipeline, its environment and the style cache; they live in a
// private state defined beside the implementation, so that nothing which includes this header
// sees ONNX Runtime.
//
// Threads: every operation is queued to the engine's own worker thread and runs there one at a
// time; the returned QFuture completes with the result or the operation's error (result() and
// waitForFinished() rethrow it; a QCoro coroutine can co_await it from the UI thread). The pipeline,
// the environment and the style cache are touched only on that thread. Destroying the engine
// finishes the queued operations first.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/serial_worker.h"
#include "synthesis/run_cancellation.h"

namespace wendra {

inline constexpr const char* kModelNotLoadedMessage = "The speech model is not loaded.";

class SpeechEngine {
 public:
  // What the engine holds at one moment, as its own thread sees it.
  struct Status {
    std::optional<std::string> loadedDir;  // the directory of the loaded pipeline, if any
    std::uint64_t pipelinesLoaded = 0;     // pipelines made over the engine's life (a repeated load adds none)
  };

  // `loaderOutput` receives the loader's line when a pipeline is loaded (see loadTextToSpeech).
  explicit SpeechEngine(std::FILE* loaderOutput = stdout);
  ~SpeechEngine();
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // Makes sure the pipeline of `onnxDir` is loaded and yields its sample rate. Loading the
  // directory already loaded (exact string comparison) changes nothing. A failed load leaves the
  // engine exactly as it was.
  QFuture<std::int64_t> load(std::string onnxDir);

  // Drops the pipeline, the environment, the directory and every cached style.
  QFuture<void> unload();

  // The samples of one chunk at the loaded sample rate, cut to the predicted duration. Fails with
  // SpeechError "The speech model is not loaded." when nothing is loaded. A `cancellation`
  // (optional, shared with whoever may stop the job) ends the synthesis early, also one already
  // running, with the "App.SynthesisError" `stopped` error.
  QFuture<std::vector<float>> synthesize(std::string chunk, std::string lang, std::string voicePath, std::int64_t steps,
                                         float speed, std::shared_ptr<RunCancellation> cancellation = nullptr);

  // Queued like every other operation, so it reports the state after everything queued before it.
  QFuture<Status> status();

 private:
  struct State;  // the loaded pipeline, its environment and the style cache

  std::unique_ptr<State> state_;
  // Last member: destroyed first, so queued operations finish while the state still exists.
  SerialWorker worker_;
};

}  // namespace wendra
