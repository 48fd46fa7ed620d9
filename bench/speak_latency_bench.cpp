// Time to first audio: from AppModel::speak to the first piece handed to the player, on a cold
// engine (nothing loaded) and a warm one, for a short sentence and a 2000-character text; beside
// it the synthesis time of the first chunk alone on a warm engine. The model set is the fixture
// unless WENDRA_BENCH_MODELS names another model directory.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "audio/test_audio_output.h"
#include "core/chunker.h"
#include "core/speak_rules.h"
#include "model/app_model.h"

namespace {

using namespace wendra;
using Clock = std::chrono::steady_clock;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "wendra_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);  // kept: Qt 6.4 futures need it to the end
  return *app;
}

std::string benchModelsDir() {
  const char* chosen = std::getenv("WENDRA_BENCH_MODELS");
  return chosen != nullptr ? chosen : WENDRA_FIXTURE_MODELS;
}

std::unique_ptr<AppModel> makeModel() {
  application();
  AppModelSetup setup;
  setup.downloadPlan.modelsDir = benchModelsDir();
  setup.downloadPlan.files.clear();  // whatever the directory holds counts as installed
  setup.applicationDir = (std::filesystem::temp_directory_path() / "wendra-bench-app").string();
  setup.audioOutput = std::make_unique<TestAudioOutput>();
  return std::make_unique<AppModel>(std::move(setup));
}

std::string textOfLength(std::size_t characters) {
  const std::string sentence = "The quick brown fox jumps over the lazy dog, then rests a while. ";
  std::string text;
  while (text.size() < characters) text += sentence;
  return text.substr(0, characters);
}

// Speaks `text` and returns the seconds from speak() to the first piece reaching the player.
double secondsToFirstAudio(AppModel& model, const std::string& text) {
  model.setText(QString::fromStdString(text));
  std::optional<Clock::time_point> firstPiece;
  auto connection = QObject::connect(&model, &AppModel::progressChanged, [&](double progress) {
    if (progress > 0 && !firstPiece) firstPiece = Clock::now();
  });
  const auto started = Clock::now();
  model.speak();
  while (model.isSynthesizing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QObject::disconnect(connection);
  model.stop();
  return std::chrono::duration<double>(firstPiece.value_or(Clock::now()) - started).count();
}

void runTimeToFirstAudio(benchmark::State& state, bool warm, std::size_t characters) {
  const std::string text = textOfLength(characters);
  std::unique_ptr<AppModel> model = makeModel();
  if (warm) secondsToFirstAudio(*model, text);  // loads the engine and the voice
  for (auto _ : state) {
    if (!warm) model = makeModel();
    state.SetIterationTime(secondsToFirstAudio(*model, text));
  }
}

void BM_TimeToFirstAudio_Cold_Short(benchmark::State& state) { runTimeToFirstAudio(state, false, 40); }
void BM_TimeToFirstAudio_Warm_Short(benchmark::State& state) { runTimeToFirstAudio(state, true, 40); }
void BM_TimeToFirstAudio_Cold_2000(benchmark::State& state) { runTimeToFirstAudio(state, false, 2000); }
void BM_TimeToFirstAudio_Warm_2000(benchmark::State& state) { runTimeToFirstAudio(state, true, 2000); }
BENCHMARK(BM_TimeToFirstAudio_Cold_Short)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TimeToFirstAudio_Warm_Short)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TimeToFirstAudio_Cold_2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TimeToFirstAudio_Warm_2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The first chunk of the 2000-character text synthesized on a warm engine: the floor under the
// warm time to first audio.
void BM_FirstChunkSynthesis_2000(benchmark::State& state) {
  application();
  SpeechEngine engine;
  engine.load(benchModelsDir() + "/onnx").waitForFinished();
  const std::string chunk = chunkText(textOfLength(2000), maxChunkLength("en")).front();
  const std::string voice = benchModelsDir() + "/voice_styles/F1.json";
  engine.synthesize(chunk, "en", voice, 8, 1.05f).waitForFinished();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.synthesize(chunk, "en", voice, 8, 1.05f).result());
  }
}
BENCHMARK(BM_FirstChunkSynthesis_2000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Synthesis time over audio time for a 2000-character text, chunk by chunk on a warm engine, at
// 4 and 8 denoising steps (below 1: faster than real time).
void BM_RealTimeFactor(benchmark::State& state) {
  application();
  SpeechEngine engine;
  const std::int64_t sampleRate = engine.load(benchModelsDir() + "/onnx").result();
  const std::vector<std::string> chunks = chunkText(textOfLength(2000), maxChunkLength("en"));
  const std::string voice = benchModelsDir() + "/voice_styles/F1.json";
  const auto steps = state.range(0);
  engine.synthesize(chunks.front(), "en", voice, steps, 1.05f).waitForFinished();
  double synthesisSeconds = 0, audioSeconds = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    std::size_t samples = 0;
    for (const std::string& chunk : chunks)
      samples += engine.synthesize(chunk, "en", voice, steps, 1.05f).result().size();
    synthesisSeconds += std::chrono::duration<double>(Clock::now() - started).count();
    audioSeconds += static_cast<double>(samples) / static_cast<double>(sampleRate);
  }
  state.counters["rtf"] = synthesisSeconds / audioSeconds;
  state.counters["audio_s"] = audioSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RealTimeFactor)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
