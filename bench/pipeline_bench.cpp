// Benchmarks of the inference pipeline: noise for 20 s of audio at realistic latent dimensions,
// and one end-to-end infer on the fixture model with the share of time spent outside ONNX
// Runtime's session runs (the pipeline's own overhead).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "synthesis/text_to_speech.h"

namespace {

using namespace wendra;

void BM_SampleNoisyLatent20s(benchmark::State& state) {
  // 44100 Hz, 512 samples per base chunk, 6 chunks per frame, 24 latent channels per chunk.
  const std::vector<float> duration{20.0f};
  for (auto _ : state) {
    NoisyLatent latent = sampleNoisyLatent(duration, 44100, 512, 6, 24);
    benchmark::DoNotOptimize(latent.noisyLatent.data());
  }
  state.counters["values"] = static_cast<double>(sampleNoisyLatent(duration, 44100, 512, 6, 24).noisyLatent.size());
}
BENCHMARK(BM_SampleNoisyLatent20s)->Unit(benchmark::kMillisecond);

void BM_InferFixtureEndToEnd(benchmark::State& state) {
  static Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  static std::unique_ptr<TextToSpeech> tts = loadTextToSpeech(std::string(WENDRA_FIXTURE_MODELS) + "/onnx", false, env);
  static Style style = loadVoiceStyle({std::string(WENDRA_FIXTURE_MODELS) + "/voice_styles/F1.json"}, false);
  const std::string text =
      "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs, then read it aloud.";

  auto runsBefore = tts->sessionRunTime();
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    InferResult result = tts->infer({text}, {"en"}, style, 8, 1.0f);
    benchmark::DoNotOptimize(result.wav.data());
  }
  auto total = std::chrono::steady_clock::now() - started;
  auto inRuns = tts->sessionRunTime() - runsBefore;
  state.counters["outside_ort_share"] =
      1.0 - std::chrono::duration<double>(inRuns).count() / std::chrono::duration<double>(total).count();
}
BENCHMARK(BM_InferFixtureEndToEnd)->Unit(benchmark::kMillisecond);

}  // namespace
