#pragma once
// The one object through which the application synthesizes speech. It keeps a loaded pipeline and
// the ONNX Runtime environment it was made with between requests, remembers the directory it came
// from (so loading the same directory again is free) and caches voice styles by file path.
//
// Threads: every operation is queued to the engine's own worker thread and runs there one at a
// time; the returned QFuture completes with the result or the operation's error (result() and
// waitForFinished() rethrow it; a QCoro coroutine can co_await it from the UI thread). The pipeline,
// the environment and the style cache are touched only on that thread. Destroying the engine
// finishes the queued operations first.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "engine/serial_worker.h"
#include "synthesis/text_to_speech.h"

namespace wendra {

inline constexpr const char* kModelNotLoadedMessage = "The speech model is not loaded.";

class SpeechEngine {
 public:
  SpeechEngine() = default;
  ~SpeechEngine();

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
  QFuture<std::vector<float>> synthesize(std::string chunk, std::string lang, std::string voicePath,
                                             std::int64_t steps, float speed,
                                             std::shared_ptr<RunCancellation> cancellation = nullptr);

 private:
  struct Loaded {
    // Declared first so it is destroyed last: the sessions must go before their environment.
    std::unique_ptr<Ort::Env> env;
    std::unique_ptr<TextToSpeech> tts;
    std::string dir;
  };

  std::int64_t loadOnWorker(const std::string& onnxDir);
  std::vector<float> synthesizeOnWorker(const std::string& chunk, const std::string& lang,
                                        const std::string& voicePath, std::int64_t steps, float speed,
                                        const RunCancellation* cancellation);

  std::optional<Loaded> loaded_;
  std::map<std::string, std::shared_ptr<const Style>> styles_;
  // Last member: destroyed first, so queued operations finish while the state above still exists.
  SerialWorker worker_;
};

}  // namespace wendra
