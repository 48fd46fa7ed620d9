// How the window's thread fares while Export Audio runs: the export of TEXT_FILE to OUTPUT (its
// suffix names the format) on the models of MODELS_DIR, with a 10 ms timer on the same thread as
// the export, as the window's repaints and clicks would be. An export that waits on its encoder or
// its synthesis on that thread shows as long gaps between ticks.
//
//   wendra_export_ui_probe MODELS_DIR TEXT_FILE OUTPUT
//
// Prints on the last line of standard output: the export's wall seconds, the longest gap between
// two ticks in ms, the 99th percentile of the gaps in ms, the number of gaps over 100 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "core/speak_rules.h"
#include "model/audio_export.h"

int main(int argc, char** argv) {
  using namespace wendra;
  using Clock = std::chrono::steady_clock;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODELS_DIR TEXT_FILE OUTPUT\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  std::ifstream in(argv[2]);
  const std::string text = trimForSpeaking(std::string(std::istreambuf_iterator<char>(in), {}));
  EngineSetup setup = EngineSetup::fromEnvironment();
  setup.loaderOutput = stderr;
  SpeechEngine engine(setup);
  AudioExport audioExport(engine);

  std::vector<double> gaps;
  Clock::time_point last = Clock::now();
  QTimer pulse;
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  bool ok = false;
  QObject::connect(&audioExport, &AudioExport::ended,
                   [&](AudioExport::Outcome outcome, const QString&, const QString& details) {
                     ok = outcome == AudioExport::Outcome::saved;
                     if (!ok) std::fprintf(stderr, "export failed: %s\n", details.toUtf8().constData());
                     QCoreApplication::quit();
                   });
  const Clock::time_point started = Clock::now();
  pulse.start(10);
  audioExport.start(SpeakRequest{text, "en", "F1", 8, 1.05f, argv[1], nullptr}, QString::fromLocal8Bit(argv[3]));
  QCoreApplication::exec();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  std::sort(gaps.begin(), gaps.end());
  const double longest = gaps.empty() ? 0 : gaps.back();
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  const auto over = std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 100; });
  std::printf("%.2f %.0f %.0f %ld\n", wall, longest, p99, static_cast<long>(over));
  return ok ? 0 : 1;
}
