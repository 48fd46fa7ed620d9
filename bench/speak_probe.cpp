// One measurement per process, for comparing two builds side by side (bench/before_after.sh runs
// the probes of both builds in alternation). It uses only the engine's and the application
// model's public operations, so the same file builds against older revisions too.
//
//   wendra_speak_probe load MODELS_DIR
//       seconds for SpeechEngine::load of MODELS_DIR/onnx in a fresh process
//   wendra_speak_probe first-audio cold|window=SECONDS|warm CHARACTERS MODELS_DIR [test-output]
//       seconds from the start to the first piece handed to the player:
//         cold    the start is the process's start (10 ms steps), Speak at once
//         window  the model is made, the user takes SECONDS to type, then presses Speak
//         warm    a second Speak after a first one has finished
//       with the sound card (PortAudio) unless "test-output" is given
//   wendra_speak_probe cpu CHARACTERS STEPS MODELS_DIR
//       after a load and one chunk: wall and CPU seconds (the whole process's threads) per
//       second of audio for synthesizing every chunk of the text, then the CPU seconds spent by
//       the idle engine in the 2 s that follow (ONNX Runtime's worker threads may spin)
//
// Prints its figures as the last line of standard output (the loader prints its own line first).
// Engines are made as the programs make them: with WENDRA_THREADS and the session cache of
// $XDG_CACHE_HOME where the revision has them.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "audio/test_audio_output.h"
#include "core/chunker.h"
#include "core/speak_rules.h"
#include "engine/speech_engine.h"
#include "model/app_model.h"

namespace {

using namespace wendra;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The steady-clock moment this process started: the kernel gives it in clock ticks since boot.
Clock::time_point processStart() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 22; ++i) fields >> field;  // fields 3..21
  long long startTicks = 0;
  fields >> startTicks;
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const double sinceBoot = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
  const double age = sinceBoot - static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(age));
}

#if __has_include("synthesis/session_cache.h")
EngineSetup programsEngineSetup() { return EngineSetup::fromEnvironment(); }
#define WENDRA_ENGINE_ARGUMENTS programsEngineSetup()
#else
#define WENDRA_ENGINE_ARGUMENTS
#endif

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

void processEventsFor(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int load(const std::string& modelsDir) {
  SpeechEngine engine{WENDRA_ENGINE_ARGUMENTS};
  const auto started = Clock::now();
  engine.load(modelsDir + "/onnx").waitForFinished();
  std::printf("%.4f\n", secondsSince(started));
  return 0;
}

int firstAudio(const std::string& kind, std::size_t characters, const std::string& modelsDir, bool testOutput) {
  std::optional<Clock::time_point> started;
  if (kind == "cold") started = processStart();
  AppModelSetup setup;
  setup.downloadPlan.modelsDir = modelsDir;
  setup.downloadPlan.files.clear();  // whatever the directory holds counts as installed
  setup.applicationDir = (std::filesystem::temp_directory_path() / "wendra-speak-probe").string();
  if (testOutput) setup.audioOutput = std::make_unique<TestAudioOutput>();
  AppModel model(std::move(setup));
  model.setText(QString::fromStdString(textOfLength(characters)));

  std::optional<Clock::time_point> firstPiece;
  QObject::connect(&model, &AppModel::progressChanged, [&](double progress) {
    if (progress > 0 && !firstPiece) firstPiece = Clock::now();
  });
  auto speakUntilFirstPiece = [&] {
    firstPiece.reset();
    model.speak();
    while (!firstPiece && model.isSynthesizing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  if (kind.rfind("window=", 0) == 0) processEventsFor(std::chrono::milliseconds(std::stoi(kind.substr(7)) * 1000));
  if (kind == "warm") {
    speakUntilFirstPiece();
    model.stop();
    while (model.isSynthesizing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (!started) started = Clock::now();
  speakUntilFirstPiece();
  if (!firstPiece) {
    std::fprintf(stderr, "no audio: %s\n%s\n", model.errorTitle().toUtf8().constData(),
                 model.errorDetails().toUtf8().constData());
    return 1;
  }
  std::printf("%.4f\n", std::chrono::duration<double>(*firstPiece - *started).count());
  model.stop();
  while (model.isSynthesizing()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return 0;
}

int cpu(std::size_t characters, std::int64_t steps, const std::string& modelsDir) {
  SpeechEngine engine{WENDRA_ENGINE_ARGUMENTS};
  const std::int64_t sampleRate = engine.load(modelsDir + "/onnx").result();
  const std::vector<std::string> chunks = chunkText(textOfLength(characters), maxChunkLength("en"));
  const std::string voice = modelsDir + "/voice_styles/F1.json";
  engine.synthesize(chunks.front(), "en", voice, steps, 1.05f).waitForFinished();

  const auto started = Clock::now();
  const double cpuStart = cpuSeconds();
  std::size_t samples = 0;
  for (const std::string& chunk : chunks)
    samples += engine.synthesize(chunk, "en", voice, steps, 1.05f).result().size();
  const double wall = secondsSince(started);
  const double cpuUsed = cpuSeconds() - cpuStart;
  const double audio = static_cast<double>(samples) / static_cast<double>(sampleRate);

  const double idleStart = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::printf("%.5f %.5f %.4f %.3f\n", wall / audio, cpuUsed / audio, cpuSeconds() - idleStart, audio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load" && argc == 3) return load(argv[2]);
  if (mode == "first-audio" && (argc == 5 || argc == 6)) {
    return firstAudio(argv[2], std::stoul(argv[3]), argv[4], argc == 6 && std::strcmp(argv[5], "test-output") == 0);
  }
  if (mode == "cpu" && argc == 5) return cpu(std::stoul(argv[2]), std::stoll(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: see the comment at the top of bench/speak_probe.cpp\n");
  return 2;
}
