// The window's Export Audio where the encoder, not the synthesis, is the slow part: with one
// denoising step the fixture model (8000 Hz) makes speech far faster than Opus encodes it, so the
// pieces wait for the encoder throughout. The export runs on the UI thread, which must keep
// answering (every click, every repaint) and must take a Cancel at once.

#include "model/audio_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "audio_export_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);  // kept: futures need it to the end
  return *app;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AudioExportTest : public testing::Test {
 protected:
  AudioExportTest() {
    application();
    QObject::connect(
        &export_, &AudioExport::ended,
        [this](AudioExport::Outcome outcome, const QString&, const QString&) { ended_.push_back(outcome); });
    // The UI thread's pulse: the longest time between two ticks is how long the window froze.
    QObject::connect(&pulse_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      if (lastTick_) longestGap_ = std::max(longestGap_, now - *lastTick_);
      lastTick_ = now;
    });
    pulse_.start(10);
  }

  // Some 100 minutes of speech at one denoising step.
  static SpeakRequest longRequest() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "This paragraph takes about two seconds to say.\n\n";
    return SpeakRequest{text, "en", "F1", 1, 1.0f, test::fixtureModelsDir(), nullptr};
  }

  test::TempDir dir_;
  SpeechEngine engine_{EngineSetup{}};
  AudioExport export_{engine_};
  std::vector<AudioExport::Outcome> ended_;
  QTimer pulse_;
  std::optional<Clock::time_point> lastTick_;
  Clock::duration longestGap_{};
};

// An encoder that cannot write at all (a FIFO whose reader reads nothing yet) holds up neither the
// window nor its Cancel.
TEST_F(AudioExportTest, AStuckEncoderNeitherFreezesTheWindowNorHoldsUpCancel) {
  const std::string fifo = dir_.file("speech.opus");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Reads (and drops) everything once told to, or after 20 s at the latest, so that a frozen
  // window shows as a long gap between ticks rather than as a test that never ends.
  std::mutex mutex;
  std::condition_variable told;
  bool drain = false;
  std::atomic<bool> done = false;
  std::thread drainer([&] {
    {
      std::unique_lock lock(mutex);
      told.wait_for(lock, 20s, [&] { return drain; });
    }
    char buffer[65536];
    while (!done) {
      if (::read(reader, buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(1ms);
    }
  });

  export_.start(longRequest(), QString::fromStdString(fifo));
  // The pipe fills within the first pieces; then the encoder waits on it, and the pieces on the
  // encoder, for as long as this test likes.
  const Clock::time_point started = Clock::now();
  ASSERT_TRUE(waitUntil([&] { return export_.progress() > 0 && Clock::now() - started > 3s; }));
  EXPECT_TRUE(export_.isRunning());
  EXPECT_LT(export_.progress(), 0.5);
  EXPECT_LT(longestGap_, 5s) << "the window froze while the encoder was stuck";

  export_.cancel();
  {
    std::lock_guard lock(mutex);
    drain = true;  // the slice the encoder is writing may end now
  }
  told.notify_all();
  EXPECT_TRUE(waitUntil([&] { return !export_.isRunning(); }));
  done = true;
  drainer.join();
  ::close(reader);
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_.back(), AudioExport::Outcome::cancelled);
}

// Cancelled while pieces wait for the encoder: the export ends at once as cancelled, the old file
// stays as it was and no temporary file is left beside it.
TEST_F(AudioExportTest, CancelWhileTheEncoderIsBehindKeepsTheOldFile) {
  const std::string path = dir_.write("speech.opus", "the previous recording");
  auto temporaryFileSize = [&]() -> std::uintmax_t {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path() != path) return entry.file_size();
    }
    return 0;
  };
  export_.start(longRequest(), QString::fromStdString(path));
  ASSERT_TRUE(waitUntil([&] { return temporaryFileSize() > 100'000; }));
  const Clock::time_point cancelled = Clock::now();
  export_.cancel();
  ASSERT_TRUE(waitUntil([&] { return !export_.isRunning(); }));
  EXPECT_LT(Clock::now() - cancelled, 5s);
  EXPECT_LT(longestGap_, 5s) << "the window froze while the encoder was behind";
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_.back(), AudioExport::Outcome::cancelled);
  EXPECT_EQ(slurp(path), "the previous recording");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

}  // namespace
}  // namespace wendra
