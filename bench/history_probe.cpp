// What a long history costs the window's UI thread, one build per process, so two builds can be
// compared side by side (bench/history_sheet.sh alternates them). It uses only public operations
// that older revisions have too, so the same file builds against them.
//
//   wendra_history_probe ENTRIES BYTES [REPEATS]
//
// Writes a history of ENTRIES entries of BYTES bytes of text each into a temporary folder, then
// prints one line of medians over REPEATS (default 5), in milliseconds:
//   start   making the application model, which reads the history file
//   open    making the History sheet, showing it and laying it out until it is drawn once
//   change  the UI thread's part of one change of the history (deleteHistory of an entry that is
//           not in the list: the list stays as it is and the file is written again)
// Runs on the offscreen platform.

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/test_audio_output.h"
#include "model/app_model.h"
#include "model/history.h"
#include "ui/history_view.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Words of ordinary length, so the text wraps as prose does.
std::string prose(std::size_t bytes, int seed) {
  std::string text;
  text.reserve(bytes + 16);
  for (int word = 0; text.size() < bytes; ++word)
    text += "entry" + std::to_string(seed) + "w" + std::to_string(word % 97) + ' ';
  text.resize(bytes);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wendra_history_probe ENTRIES BYTES [REPEATS]\n");
    return 2;
  }
  const int entries = std::atoi(argv[1]);
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wendra-history-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::vector<wendra::HistoryItem> items;
  for (int i = 0; i < entries; ++i) items.push_back({QUuid::createUuid(), prose(bytes, i), "F1", "en", 7.9e8 - i});
  if (!wendra::saveHistory(wendra::historyFilePath(folder.string()), items)) return 1;

  std::vector<double> start, open, change;
  for (int r = 0; r < repeats; ++r) {
    wendra::AppModelSetup setup;
    setup.applicationDir = folder.string();
    setup.downloadPlan.modelsDir = (folder / "no-models").string();
    setup.downloadPlan.downloadsDir = (folder / "downloads").string();
    setup.audioOutput = std::make_unique<wendra::TestAudioOutput>();
    Clock::time_point t = Clock::now();
    auto model = std::make_unique<wendra::AppModel>(std::move(setup));
    start.push_back(millisecondsSince(t));
    if (static_cast<int>(model->history().size()) != entries) return 1;

    t = Clock::now();
    {
      wendra::ui::HistoryView sheet(*model);
      sheet.show();
      QApplication::processEvents();
      sheet.grab();
      open.push_back(millisecondsSince(t));
    }

    const wendra::HistoryItem absent{QUuid::createUuid(), "absent", "F1", "en", 0};
    t = Clock::now();
    model->deleteHistory(absent);
    change.push_back(millisecondsSince(t));
    model.reset();  // waits for a write still under way where writes have a thread of their own
  }
  std::filesystem::remove_all(folder);
  std::printf("start %.1f open %.1f change %.1f\n", median(start), median(open), median(change));
  return 0;
}
