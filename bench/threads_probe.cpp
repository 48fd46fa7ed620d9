// Threads per run and thread spinning, everything else equal: the pipeline of MODELS_DIR/onnx
// loaded as the engine loads it (one global pool of THREADS threads, spinning on or off), then the
// same measurement as `wendra_speak_probe cpu`. bench/threads.sh runs the settings in alternation.
//
//   wendra_threads_probe THREADS on|off CHARACTERS STEPS MODELS_DIR
//
// Prints, on the last line of standard output (after the loader's): wall seconds per audio second, CPU seconds per
// audio second, CPU seconds of the idle pipeline in the 2 s after the last run, audio seconds.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <onnxruntime_cxx_api.h>

#include "core/chunker.h"
#include "core/speak_rules.h"
#include "synthesis/ort_environment.h"
#include "synthesis/text_to_speech.h"
#include "synthesis/voice_style.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string textOfLength(std::size_t characters) {
  const std::string sentence = "The quick brown fox jumps over the lazy dog, then rests a while. ";
  std::string text;
  while (text.size() < characters) text += sentence;
  return text.substr(0, characters);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wendra;
  if (argc != 6 || (std::string(argv[2]) != "on" && std::string(argv[2]) != "off")) {
    std::fprintf(stderr, "usage: %s THREADS on|off CHARACTERS STEPS MODELS_DIR\n", argv[0]);
    return 2;
  }
  ThreadSetup threads;
  threads.intraOpThreads = std::stoi(argv[1]);
  threads.allowSpinning = std::string(argv[2]) == "on";
  const std::size_t characters = std::stoul(argv[3]);
  const std::int64_t steps = std::stoll(argv[4]);
  const std::string modelsDir = argv[5];

  std::unique_ptr<Ort::Env> env = makeOrtEnvironment(threads);
  SessionTuning tuning;
  tuning.sharedThreadPool = true;
  std::unique_ptr<TextToSpeech> tts = loadTextToSpeech(modelsDir + "/onnx", false, *env, tuning);
  const Style style = loadVoiceStyle({modelsDir + "/voice_styles/F1.json"}, false);
  const std::vector<std::string> chunks = chunkText(textOfLength(characters), maxChunkLength("en"));
  tts->infer({chunks.front()}, {"en"}, style, steps, 1.05f);

  const auto started = Clock::now();
  const double cpuStart = cpuSeconds();
  double audio = 0;
  for (const std::string& chunk : chunks) {
    InferResult result = tts->infer({chunk}, {"en"}, style, steps, 1.05f);
    audio += static_cast<double>(audioLengthOf(result.duration.front(), tts->sampleRate)) /
             static_cast<double>(tts->sampleRate);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpuUsed = cpuSeconds() - cpuStart;
  const double idleStart = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("%.5f %.5f %.4f %.3f\n", wall / audio, cpuUsed / audio, cpuSeconds() - idleStart, audio);
  return 0;
}
