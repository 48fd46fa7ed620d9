// Loading a realistic voice style, and writing a minute of audio as a WAV file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/wav_writer.h"
#include "synthesis/voice_style.h"

namespace {

// A temporary folder for one benchmark, removed with its content afterwards.
class ScratchDir {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so a constructed
  // ScratchDir always names a new, existing folder; on failure the constructor throws instead.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wendra-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    // The error_code overload of remove_all keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted so two objects never remove the same folder.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// One style component with dims [1, rows, columns] and values shaped like a real style's.
std::string componentJson(int rows, int columns, float seed) {
  // The data array nests one level deeper than the rows to match the leading dimension of 1, e.g.
  // [[[a, b], [c, d]]] for 2 rows of 2 columns.
  std::string text = "{\"type\": \"float32\", \"dims\": [1, " + std::to_string(rows) + ", " + std::to_string(columns) +
                     "], \"data\": [[";
  for (int row = 0; row < rows; ++row) {
    text += row == 0 ? "[" : ", [";
    for (int column = 0; column < columns; ++column) {
      if (column > 0) text += ", ";
      // Values are sin(seed + 0.37 × flat index) × 0.8, so they stay within [-0.8, 0.8]; seed 1 at
      // row 0, column 0 gives about 0.673.
      text += std::to_string(std::sin(seed + 0.37f * static_cast<float>(row * columns + column)) * 0.8f);
    }
    text += "]";
  }
  return text + "]]}";
}

void BM_LoadVoiceStyle(benchmark::State& state) {
  ScratchDir dir;
  const std::string path = dir.file("F1.json");
  // The file is written once, before the timed loop, so only loading is measured; the temporary
  // stream is closed at the end of this statement, before the first load.
  std::ofstream(path) << "{\"style_ttl\": " << componentJson(50, 256, 1.0f)
                      << ", \"style_dp\": " << componentJson(8, 16, 2.0f) << "}";
  for (auto _ : state) {
    wendra::Style style = wendra::loadVoiceStyle({path}, false);
    benchmark::DoNotOptimize(style.ttl.GetTensorData<float>());
  }
}
BENCHMARK(BM_LoadVoiceStyle)->Unit(benchmark::kMillisecond);

void BM_WriteWavFileOneMinute(benchmark::State& state) {
  constexpr std::int64_t kSampleRate = 44100;
  // 60 s at 44100 Hz is 2,646,000 samples of a 220 Hz sine at amplitude 0.9.
  std::vector<float> samples(60 * kSampleRate);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.9f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / kSampleRate);
  }
  ScratchDir dir;
  const std::string path = dir.file("speech.wav");
  for (auto _ : state) {
    wendra::writeWavFile(path, samples, kSampleRate);
  }
  // Counts the float input, 2,646,000 × 4 = 10,584,000 bytes per iteration, not the size of the
  // file written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples.size()) *
                          static_cast<std::int64_t>(sizeof(float)));
}
BENCHMARK(BM_WriteWavFileOneMinute)->Unit(benchmark::kMillisecond);

}  // namespace
