#include "engine/speech_engine.h"

#include <map>
#include <utility>

#include <onnxruntime_cxx_api.h>

#include "synthesis/error.h"
#include "synthesis/ort_error.h"
#include "synthesis/text_to_speech.h"

namespace wendra {

namespace {

struct LoadedPipeline {
  // Declared first so it is destroyed last: the sessions must go before their environment.
  std::unique_ptr<Ort::Env> env;
  std::unique_ptr<TextToSpeech> tts;
  std::string dir;
};

}  // namespace

struct SpeechEngine::State {
  std::int64_t load(const std::string& onnxDir);
  void unload();
  std::vector<float> synthesize(const std::string& chunk, const std::string& lang, const std::string& voicePath,
                                std::int64_t steps, float speed, const RunCancellation* cancellation);

  std::optional<LoadedPipeline> loaded;
  std::map<std::string, std::shared_ptr<const Style>> styles;
  std::uint64_t pipelinesLoaded = 0;
  std::FILE* loaderOutput = stdout;
};

SpeechEngine::SpeechEngine(std::FILE* loaderOutput) : state_(std::make_unique<State>()) {
  state_->loaderOutput = loaderOutput;
}

SpeechEngine::~SpeechEngine() = default;

QFuture<std::int64_t> SpeechEngine::load(std::string onnxDir) {
  return worker_.submit([state = state_.get(), dir = std::move(onnxDir)] { return state->load(dir); });
}

QFuture<void> SpeechEngine::unload() {
  return worker_.submit([state = state_.get()] { state->unload(); });
}

QFuture<std::vector<float>> SpeechEngine::synthesize(std::string chunk, std::string lang, std::string voicePath,
                                                     std::int64_t steps, float speed,
                                                     std::shared_ptr<RunCancellation> cancellation) {
  return worker_.submit([state = state_.get(), chunk = std::move(chunk), lang = std::move(lang),
                         voicePath = std::move(voicePath), steps, speed, cancellation = std::move(cancellation)] {
    return state->synthesize(chunk, lang, voicePath, steps, speed, cancellation.get());
  });
}

QFuture<SpeechEngine::Status> SpeechEngine::status() {
  return worker_.submit([state = state_.get()] {
    Status status;
    if (state->loaded) status.loadedDir = state->loaded->dir;
    status.pipelinesLoaded = state->pipelinesLoaded;
    return status;
  });
}

std::int64_t SpeechEngine::State::load(const std::string& onnxDir) {
  if (loaded && loaded->dir == onnxDir) return loaded->tts->sampleRate;

  // Everything new is built aside and swapped in only once all of it exists.
  LoadedPipeline fresh;
  fresh.env = callOrt([] { return std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "wendra"); });
  fresh.tts = loadTextToSpeech(onnxDir, /*useGpu=*/false, *fresh.env, {}, loaderOutput);
  fresh.dir = onnxDir;
  std::int64_t sampleRate = fresh.tts->sampleRate;
  // The old pipeline must go before its environment, which a plain move-assignment would not do.
  loaded.reset();
  loaded.emplace(std::move(fresh));
  styles.clear();
  ++pipelinesLoaded;
  return sampleRate;
}

void SpeechEngine::State::unload() {
  loaded.reset();
  styles.clear();
}

std::vector<float> SpeechEngine::State::synthesize(const std::string& chunk, const std::string& lang,
                                                   const std::string& voicePath, std::int64_t steps, float speed,
                                                   const RunCancellation* cancellation) {
  if (!loaded) throw SpeechError(kModelNotLoadedMessage);
  TextToSpeech& tts = *loaded->tts;

  auto cached = styles.find(voicePath);
  if (cached == styles.end()) {
    auto style = std::make_shared<const Style>(loadVoiceStyle({voicePath}, /*verbose=*/false));
    cached = styles.emplace(voicePath, std::move(style)).first;
  }
  std::shared_ptr<const Style> style = cached->second;

  InferResult result = tts.infer({chunk}, {lang}, *style, steps, speed, cancellation);
  if (result.duration.empty()) {
    throw synthesisError(SynthesisErrorCode::invalidDuration, "The model predicted no speech duration.");
  }
  std::int64_t wanted = audioLengthOf(result.duration.front(), tts.sampleRate);
  if (static_cast<std::size_t>(wanted) < result.wav.size()) result.wav.resize(static_cast<std::size_t>(wanted));
  return std::move(result.wav);
}

}  // namespace wendra
