#include "engine/speech_engine.h"

#include <map>
#include <utility>

#include <onnxruntime_cxx_api.h>

#include "core/chunker.h"
#include "core/error.h"
#include "core/speak_rules.h"
#include "synthesis/ort_environment.h"
#include "synthesis/ort_error.h"
#include "synthesis/session_cache.h"
#include "synthesis/text_to_speech.h"

namespace wendra {

namespace {

// What the warm-up says: a chunk as long as English chunks get, so every model runs once on the
// largest inputs a Speak will give it. ONNX Runtime grows its memory arenas on the first run that
// needs more, and a short warm-up left that growth (fresh pages, tens of milliseconds) to the
// first real chunk. One step of the estimator is enough: the steps reuse the same buffers.
constexpr const char* kWarmUpSentence = "The warm-up reads this sentence, and again, until the chunk is full. ";
constexpr const char* kWarmUpLanguage = "en";
constexpr std::int64_t kWarmUpSteps = 1;

std::string warmUpChunk() {
  const std::int64_t limit = maxChunkLength(kWarmUpLanguage);
  std::string text;
  while (text.size() < 2 * static_cast<std::size_t>(limit)) text += kWarmUpSentence;
  // Through the chunker, as a Speak's text goes: its sentence breaker is ready afterwards too.
  return chunkText(text, limit).front();
}

class LoadedPipeline final : public SharedPipeline {
 public:
  std::int64_t sampleRate() const override { return tts->sampleRate; }

  std::vector<float> synthesize(const std::string& chunk, const std::string& lang, const std::string& voicePath,
                                std::int64_t steps, float speed, const RunCancellation* cancellation) override {
    std::shared_ptr<const Style> voice = style(voicePath);
    InferResult result = tts->infer({chunk}, {lang}, *voice, steps, speed, cancellation);
    if (result.duration.empty()) {
      throw synthesisError(SynthesisErrorCode::invalidDuration, "The model predicted no speech duration.");
    }
    std::int64_t wanted = audioLengthOf(result.duration.front(), tts->sampleRate);
    if (static_cast<std::size_t>(wanted) < result.wav.size()) result.wav.resize(static_cast<std::size_t>(wanted));
    return std::move(result.wav);
  }

  // Declared first so it is destroyed last: the sessions must go before their environment.
  std::unique_ptr<Ort::Env> env;
  std::unique_ptr<TextToSpeech> tts;
  std::string dir;

 private:
  // A style that failed to load is not kept, so the next call reads its file again; two threads
  // asking for a new voice at once may both read it, and the first one stored wins.
  std::shared_ptr<const Style> style(const std::string& voicePath) {
    {
      std::lock_guard lock(stylesMutex_);
      auto cached = styles_.find(voicePath);
      if (cached != styles_.end()) return cached->second;
    }
    auto loaded = std::make_shared<const Style>(loadVoiceStyle({voicePath}, /*verbose=*/false));
    std::lock_guard lock(stylesMutex_);
    return styles_.emplace(voicePath, std::move(loaded)).first->second;
  }

  std::mutex stylesMutex_;
  std::map<std::string, std::shared_ptr<const Style>> styles_;
};

}  // namespace

EngineSetup EngineSetup::fromEnvironment() {
  EngineSetup setup;
  setup.threads = threadSetupFromEnvironment();
  setup.sessionCacheRoot = defaultSessionCacheRoot();
  return setup;
}

struct SpeechEngine::State {
  std::int64_t load(const std::string& onnxDir);
  std::vector<float> synthesize(const std::string& chunk, const std::string& lang, const std::string& voicePath,
                                std::int64_t steps, float speed, const RunCancellation* cancellation);

  const EngineSetup& setup;
  std::shared_ptr<LoadedPipeline> loaded;
  std::uint64_t pipelinesLoaded = 0;
  std::uint64_t warmUpsFinished = 0;
};

SpeechEngine::SpeechEngine(EngineSetup setup)
    : setup_(std::move(setup)), state_(std::make_unique<State>(State{setup_, nullptr, 0, 0})) {}

SpeechEngine::~SpeechEngine() = default;

void SpeechEngine::interruptWarmUp() {
  std::lock_guard lock(warmUpMutex_);
  if (warmUp_) warmUp_->cancel();
  warmUp_.reset();
}

QFuture<std::int64_t> SpeechEngine::load(std::string onnxDir) {
  interruptWarmUp();
  return worker_.submit([state = state_.get(), dir = std::move(onnxDir)] { return state->load(dir); });
}

QFuture<void> SpeechEngine::unload() {
  interruptWarmUp();
  return worker_.submit([state = state_.get()] { state->loaded.reset(); });
}

QFuture<void> SpeechEngine::dropCache(std::string onnxDir) {
  interruptWarmUp();
  return worker_.submit([root = setup_.sessionCacheRoot, dir = std::move(onnxDir)] {
    if (!root.empty()) dropSessionCache(root, dir);
  });
}

QFuture<void> SpeechEngine::warmUp(std::string voicePath) {
  auto cancellation = std::make_shared<RunCancellation>();
  {
    std::lock_guard lock(warmUpMutex_);
    if (warmUp_) warmUp_->cancel();
    warmUp_ = cancellation;
  }
  return worker_.submit([state = state_.get(), voicePath = std::move(voicePath), cancellation] {
    if (!state->loaded || cancellation->isCancelled()) return;
    try {
      state->loaded->synthesize(warmUpChunk(), kWarmUpLanguage, voicePath, kWarmUpSteps, 1.0f, cancellation.get());
      ++state->warmUpsFinished;
    } catch (const std::exception&) {
      // Interrupted, or a voice that does not load: the user's own synthesis meets it and says so.
    }
  });
}

QFuture<std::vector<float>> SpeechEngine::synthesize(std::string chunk, std::string lang, std::string voicePath,
                                                     std::int64_t steps, float speed,
                                                     std::shared_ptr<RunCancellation> cancellation) {
  interruptWarmUp();
  return worker_.submit([state = state_.get(), chunk = std::move(chunk), lang = std::move(lang),
                         voicePath = std::move(voicePath), steps, speed, cancellation = std::move(cancellation)] {
    return state->synthesize(chunk, lang, voicePath, steps, speed, cancellation.get());
  });
}

QFuture<std::shared_ptr<SharedPipeline>> SpeechEngine::sharedPipeline() {
  interruptWarmUp();
  return worker_.submit([state = state_.get()]() -> std::shared_ptr<SharedPipeline> {
    if (!state->loaded) throw SpeechError(kModelNotLoadedMessage);
    return state->loaded;
  });
}

QFuture<SpeechEngine::Status> SpeechEngine::status() {
  return worker_.submit([state = state_.get()] {
    Status status;
    if (state->loaded) {
      status.loadedDir = state->loaded->dir;
      status.sessionsFromCache = state->loaded->tts->sessionsFromCache();
    }
    status.pipelinesLoaded = state->pipelinesLoaded;
    status.warmUpsFinished = state->warmUpsFinished;
    return status;
  });
}

std::int64_t SpeechEngine::State::load(const std::string& onnxDir) {
  if (loaded && loaded->dir == onnxDir) return loaded->tts->sampleRate;

  // Everything new is built aside and swapped in only once all of it exists.
  auto fresh = std::make_shared<LoadedPipeline>();
  fresh->env = makeOrtEnvironment(setup.threads);
  SessionTuning tuning;
  tuning.sharedThreadPool = true;
  if (!setup.sessionCacheRoot.empty()) tuning.cacheDir = sessionCacheDirFor(setup.sessionCacheRoot, onnxDir);
  fresh->tts = loadTextToSpeech(onnxDir, /*useGpu=*/false, *fresh->env, tuning, setup.loaderOutput);
  fresh->dir = onnxDir;
  loaded = std::move(fresh);  // the old pipeline (and its styles) goes, unless a SharedPipeline holder keeps it
  ++pipelinesLoaded;
  return loaded->tts->sampleRate;
}

std::vector<float> SpeechEngine::State::synthesize(const std::string& chunk, const std::string& lang,
                                                   const std::string& voicePath, std::int64_t steps, float speed,
                                                   const RunCancellation* cancellation) {
  if (!loaded) throw SpeechError(kModelNotLoadedMessage);
  return loaded->synthesize(chunk, lang, voicePath, steps, speed, cancellation);
}

}  // namespace wendra
