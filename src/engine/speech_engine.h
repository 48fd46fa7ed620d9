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
// waitForFinished() rethrow it; a QCoro coroutine can co_await it from the UI thread). The only
// way around the queue is sharedPipeline(), which hands out the loaded pipeline for several
// syntheses at once (ChunkProducer). Destroying the engine finishes the queued operations first.
//
// ONNX Runtime runs each model on one thread pool that all four sessions share, sized by the
// setup's ThreadSetup (thread_setup.h); an engine made with a session cache folder keeps the
// graphs there in ONNX Runtime's own format and maps them on later loads (session_cache.h).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/serial_worker.h"
#include "synthesis/run_cancellation.h"
#include "synthesis/thread_setup.h"

namespace wendra {

inline constexpr const char* kModelNotLoadedMessage = "The speech model is not loaded.";

// How an engine runs its models. The default is this machine's thread setup and no cache (tests);
// the programs use fromEnvironment().
struct EngineSetup {
  ThreadSetup threads = threadSetupFor(std::nullopt);
  std::string sessionCacheRoot;  // the ORT-format cache; empty: none
  // Receives the loader's line when a pipeline is loaded (see loadTextToSpeech); null: nowhere.
  std::FILE* loaderOutput = stdout;

  // WENDRA_THREADS and the user's cache folder ($XDG_CACHE_HOME/wendra/ort).
  static EngineSetup fromEnvironment();
};

// A loaded pipeline held beside the engine's queue: several threads may call synthesize at once
// (each call its own tensors; ONNX Runtime's sessions allow concurrent runs, and the voice styles
// are cached under a lock). Holding it keeps the pipeline alive after the engine unloads it or
// loads another. Made by SpeechEngine::sharedPipeline.
class SharedPipeline {
 public:
  virtual ~SharedPipeline() = default;
  virtual std::int64_t sampleRate() const = 0;
  // As SpeechEngine::synthesize, on the calling thread.
  virtual std::vector<float> synthesize(const std::string& chunk, const std::string& lang, const std::string& voicePath,
                                        std::int64_t steps, float speed, const RunCancellation* cancellation) = 0;
};

class SpeechEngine {
 public:
  // What the engine holds at one moment, as its own thread sees it.
  struct Status {
    std::optional<std::string> loadedDir;  // the directory of the loaded pipeline, if any
    std::uint64_t pipelinesLoaded = 0;     // pipelines made over the engine's life (a repeated load adds none)
    int sessionsFromCache = 0;             // of the loaded pipeline's four sessions
    std::uint64_t warmUpsFinished = 0;     // warm-up syntheses run to the end
  };

  explicit SpeechEngine(EngineSetup setup = {});
  ~SpeechEngine();
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // Makes sure the pipeline of `onnxDir` is loaded and yields its sample rate. Loading the
  // directory already loaded (exact string comparison) changes nothing. A failed load leaves the
  // engine exactly as it was.
  QFuture<std::int64_t> load(std::string onnxDir);

  // Drops the pipeline, the environment, the directory and every cached style.
  QFuture<void> unload();

  // Removes the session cache of the model set in `onnxDir` (its files changed or are about to).
  QFuture<void> dropCache(std::string onnxDir);

  // One short synthesis with the voice at `voicePath`, discarded, so that the first real one runs
  // at full speed (a session's first run costs several times a later one). Nothing without a loaded
  // pipeline; its errors are dropped (a real synthesis reports them). It yields to everything
  // else: any operation but status() that is queued after it ends it at once, mid-run if need be.
  QFuture<void> warmUp(std::string voicePath);

  // The loaded pipeline for syntheses beside the queue; fails with kModelNotLoadedMessage.
  QFuture<std::shared_ptr<SharedPipeline>> sharedPipeline();

  // The samples of one chunk at the loaded sample rate, cut to the predicted duration. Fails with
  // SpeechError "The speech model is not loaded." when nothing is loaded. A `cancellation`
  // (optional, shared with whoever may stop the job) ends the synthesis early, also one already
  // running, with the "App.SynthesisError" `stopped` error.
  QFuture<std::vector<float>> synthesize(std::string chunk, std::string lang, std::string voicePath, std::int64_t steps,
                                         float speed, std::shared_ptr<RunCancellation> cancellation = nullptr);

  // Queued like every other operation, so it reports the state after everything queued before it.
  QFuture<Status> status();

  const EngineSetup& setup() const { return setup_; }

 private:
  struct State;  // the loaded pipeline, its environment and the style cache

  // Cancels a warm-up that is queued or running; any thread.
  void interruptWarmUp();

  const EngineSetup setup_;
  std::unique_ptr<State> state_;
  std::mutex warmUpMutex_;
  std::shared_ptr<RunCancellation> warmUp_;  // the latest warm-up's, guarded by warmUpMutex_
  // Last member: destroyed first, so queued operations finish while the state still exists.
  SerialWorker worker_;
};

}  // namespace wendra
