// How an export splits the cores: the chunks of a text synthesized by a ChunkProducer with
// CHUNKS in flight on an engine whose model runs use THREADS threads each (one global pool, as
// the engine makes it), the samples taken in order as a file writer takes them. Splits that the
// programs do not make themselves (many chunks on a pool of several threads, as the window's
// engine has for playback) are measured here without changing the programs.
//
//   wendra_export_split_probe THREADS CHUNKS MODELS_DIR TEXT_FILE
//
// Prints on the last line of standard output (after the loader's): wall seconds and CPU seconds
// from the first chunk to the last, and the process's peak resident memory in MB.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "core/chunker.h"
#include "core/speak_rules.h"
#include "engine/speech_engine.h"
#include "speech/chunk_producer.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wendra;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS CHUNKS MODELS_DIR TEXT_FILE\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  EngineSetup setup = EngineSetup::fromEnvironment();
  setup.threads.intraOpThreads = std::stoi(argv[1]);
  const std::size_t inFlight = std::stoul(argv[2]);
  const std::string modelsDir = argv[3];
  std::ifstream in(argv[4]);
  const std::string text = trimForSpeaking(std::string(std::istreambuf_iterator<char>(in), {}));

  SpeechEngine engine(setup);
  engine.load(modelsDir + "/onnx").waitForFinished();
  std::shared_ptr<SharedPipeline> pipeline = engine.sharedPipeline().result();
  ChunkJob job;
  job.chunks = chunkText(text, maxChunkLength("en"));
  job.lang = "en";
  job.voicePath = modelsDir + "/voice_styles/F1.json";
  job.speed = 1.05f;

  const auto started = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  {
    ChunkProducer producer(pipeline, job, inFlight);
    for (std::size_t i = 0; i < producer.size(); ++i) producer.next().result();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.3f %.3f %.0f\n", wall, cpuSeconds() - cpuStart, peakMegabytes());
  return 0;
}
