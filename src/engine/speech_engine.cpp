#include "engine/speech_engine.h"

#include <utility>

#include "synthesis/error.h"
#include "synthesis/ort_error.h"

namespace wendra {

SpeechEngine::~SpeechEngine() = default;

QFuture<std::int64_t> SpeechEngine::load(std::string onnxDir) {
  return worker_.submit([this, dir = std::move(onnxDir)] { return loadOnWorker(dir); });
}

QFuture<void> SpeechEngine::unload() {
  return worker_.submit([this] {
    loaded_.reset();
    styles_.clear();
  });
}

QFuture<std::vector<float>> SpeechEngine::synthesize(std::string chunk, std::string lang, std::string voicePath,
                                                         std::int64_t steps, float speed,
                                                         std::shared_ptr<RunCancellation> cancellation) {
  return worker_.submit([this, chunk = std::move(chunk), lang = std::move(lang), voicePath = std::move(voicePath),
                         steps, speed, cancellation = std::move(cancellation)] {
    return synthesizeOnWorker(chunk, lang, voicePath, steps, speed, cancellation.get());
  });
}

std::int64_t SpeechEngine::loadOnWorker(const std::string& onnxDir) {
  if (loaded_ && loaded_->dir == onnxDir) return loaded_->tts->sampleRate;

  // Everything new is built aside and swapped in only once all of it exists.
  Loaded fresh;
  fresh.env = callOrt([] { return std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "wendra"); });
  fresh.tts = loadTextToSpeech(onnxDir, /*useGpu=*/false, *fresh.env);
  fresh.dir = onnxDir;
  std::int64_t sampleRate = fresh.tts->sampleRate;
  // The old pipeline must go before its environment, which a plain move-assignment would not do.
  loaded_.reset();
  loaded_.emplace(std::move(fresh));
  styles_.clear();
  return sampleRate;
}

std::vector<float> SpeechEngine::synthesizeOnWorker(const std::string& chunk, const std::string& lang,
                                                    const std::string& voicePath, std::int64_t steps, float speed,
                                                    const RunCancellation* cancellation) {
  if (!loaded_) throw SpeechError(kModelNotLoadedMessage);
  TextToSpeech& tts = *loaded_->tts;

  auto cached = styles_.find(voicePath);
  if (cached == styles_.end()) {
    auto style = std::make_shared<const Style>(loadVoiceStyle({voicePath}, /*verbose=*/false));
    cached = styles_.emplace(voicePath, std::move(style)).first;
  }
  std::shared_ptr<const Style> style = cached->second;

  InferResult result = tts._infer({chunk}, {lang}, *style, steps, speed, cancellation);
  if (result.duration.empty()) {
    throw synthesisError(SynthesisErrorCode::invalidDuration, "The model predicted no speech duration.");
  }
  std::int64_t wanted = audioLengthOf(result.duration.front(), tts.sampleRate);
  if (static_cast<std::size_t>(wanted) < result.wav.size()) result.wav.resize(static_cast<std::size_t>(wanted));
  return std::move(result.wav);
}

}  // namespace wendra
