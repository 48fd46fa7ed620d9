// Plays real audio through PortAudio on the default output device. Where there is none the test
// is skipped; scripts/audio-sink.sh provides a PulseAudio null sink, which plays in real time.

#include "audio/port_audio_output.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include "audio/audio_player.h"
#include "core_application.h"

namespace wendra {
namespace {

using Clock = std::chrono::steady_clock;

// Passes everything through to a real output and notes when each buffer was reported heard,
// counted from construction.
class RecordingOutput final : public AudioOutput {
 public:
  struct Report {
    int index;
    double seconds;
  };

  explicit RecordingOutput(std::unique_ptr<AudioOutput> inner) : inner_(std::move(inner)) {}

  std::unique_ptr<AudioStream> open(const AudioFormat& format) override {
    return std::make_unique<Stream>(*this, inner_->open(format));
  }

  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  class Stream final : public AudioStream {
   public:
    Stream(RecordingOutput& owner, std::unique_ptr<AudioStream> inner) : owner_(owner), inner_(std::move(inner)) {}
    using AudioStream::schedule;
    bool schedule(std::vector<float> samples, std::function<void()> onHeard, HeardProgress progress) override {
      const int index = scheduled_++;
      return inner_->schedule(
          std::move(samples),
          [this, index, onHeard = std::move(onHeard)] {
            owner_.record(index);
            onHeard();
          },
          std::move(progress));
    }
    void pause() override { inner_->pause(); }
    void resume() override { inner_->resume(); }
    void stopNow() override { inner_->stopNow(); }

   private:
    RecordingOutput& owner_;
    std::unique_ptr<AudioStream> inner_;
    int scheduled_ = 0;
  };

  void record(int index) {
    std::lock_guard lock(mutex_);
    reports_.push_back({index, std::chrono::duration<double>(Clock::now() - start_).count()});
  }

  std::unique_ptr<AudioOutput> inner_;
  const Clock::time_point start_ = Clock::now();
  std::mutex mutex_;
  std::vector<Report> reports_;
};

std::vector<float> tone(double frequency, double seconds, int sampleRate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * sampleRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
  }
  return out;
}

TEST(PortAudioOutputTest, ThePlayerHearsEveryBufferInOrderAfterItHasPlayed) {
  auto portAudio = std::make_unique<PortAudioOutput>();
  if (!portAudio->hasDefaultDevice()) {
    GTEST_SKIP() << "PortAudio finds no default audio output device here; run the tests under "
                    "scripts/audio-sink.sh to play into a PulseAudio null sink";
  }
  constexpr int kSampleRate = 44100;
  constexpr double kBufferSeconds = 0.5;
  // The device clock and ours are read at slightly different moments.
  constexpr double kToleranceSeconds = 0.05;

  auto recording = std::make_unique<RecordingOutput>(std::move(portAudio));
  RecordingOutput& log = *recording;
  AudioPlayer player(std::move(recording));
  QEventLoop loop;
  QObject::connect(&player, &AudioPlayer::isPlayingChanged, &loop, [&loop](bool playing) {
    if (!playing) loop.quit();
  });
  // Only a guard against hanging; finishing at all is what counts.
  QTimer::singleShot(std::chrono::seconds(20), &loop, &QEventLoop::quit);

  player.start(kSampleRate);
  for (const double frequency : {440.0, 550.0, 660.0}) player.enqueue(tone(frequency, kBufferSeconds, kSampleRate));
  player.finishFeeding();
  loop.exec();

  ASSERT_FALSE(player.isPlaying()) << "the session did not close after its last buffer";
  EXPECT_EQ(player.pending(), 0);
  const std::vector<RecordingOutput::Report> reports = log.reports();
  ASSERT_EQ(reports.size(), 3u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    EXPECT_EQ(reports[i].index, static_cast<int>(i));
    // Gapless real-time playback: buffer i has been heard only once i + 1 buffers' time passed.
    EXPECT_GE(reports[i].seconds, static_cast<double>(i + 1) * kBufferSeconds - kToleranceSeconds);
  }
}

// The window starts the sound system in the background once the model is ready; whatever state
// that start is in when the first Speak comes, the stream opens as it would have without it.
TEST(PortAudioOutputTest, AnOutputPreparedAheadOpensAndPlays) {
  PortAudioOutput output;
  output.prepare();
  output.prepare();  // again while the first may still run: nothing more happens
  if (!output.hasDefaultDevice()) GTEST_SKIP() << "no default audio output device (run under scripts/audio-sink.sh)";
  std::unique_ptr<AudioStream> stream = output.open(AudioFormat{44100, 1});
  std::promise<void> heard;
  ASSERT_TRUE(stream->schedule(tone(440.0, 0.1, 44100), [&heard] { heard.set_value(); }));
  EXPECT_EQ(heard.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  stream->stopNow();
}

TEST(PortAudioOutputTest, APausedSessionHearsNothingUntilResumed) {
  auto portAudio = std::make_unique<PortAudioOutput>();
  if (!portAudio->hasDefaultDevice()) GTEST_SKIP() << "PortAudio finds no default audio output device here";
  constexpr int kSampleRate = 44100;
  constexpr double kBufferSeconds = 0.5;
  constexpr double kPausedSeconds = 0.8;

  auto recording = std::make_unique<RecordingOutput>(std::move(portAudio));
  RecordingOutput& log = *recording;
  AudioPlayer player(std::move(recording));
  const Clock::time_point started = Clock::now();
  player.start(kSampleRate);
  player.enqueue(tone(440.0, kBufferSeconds, kSampleRate));
  player.finishFeeding();
  player.pause();

  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(kPausedSeconds * 1000)), &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(log.reports().empty()) << "the buffer played through the pause";
  const double resumedAt = std::chrono::duration<double>(Clock::now() - started).count();
  player.resume();

  QObject::connect(&player, &AudioPlayer::isPlayingChanged, &loop, [&loop](bool playing) {
    if (!playing) loop.quit();
  });
  QTimer::singleShot(std::chrono::seconds(20), &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_FALSE(player.isPlaying()) << "the resumed session did not play to its end";
  ASSERT_EQ(log.reports().size(), 1u);
  // What the device had taken before the pause played then; the rest only after the resume.
  EXPECT_GE(log.reports()[0].seconds, resumedAt);
}

}  // namespace
}  // namespace wendra
