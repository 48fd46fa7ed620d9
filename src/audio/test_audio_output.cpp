/*
 * Simulates an audio device for tests: each Stream registers with its TestAudioOutput, keeps
 * scheduled buffers in a deque and plays them only when advance drives it, through the same
 * BufferRenderer the real output uses. advance plays the given frame count on every registered
 * stream, collects the heard and passed callbacks the renderer fires, and runs them on a new
 * thread that it joins before returning. The output records what was scheduled on and played by
 * the most recently opened stream, and open resets those records.
 */
#include "audio/test_audio_output.h"

#include "audio/buffer_renderer.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>

namespace wendra {

class TestAudioOutput::Stream final : public AudioStream {
 public:
  Stream(TestAudioOutput& device, const AudioFormat& format)
      : device_(device), renderer_(pauseFadeFrames(format.sampleRate)) {
    // Registering makes this stream the last one, which is what isLast and the scheduled and
    // played records key on; the destructor unregisters it through a reference, so the output must
    // outlive its streams.
    device_.streams_.push_back(this);
  }
  ~Stream() override { std::erase(device_.streams_, this); }

  using AudioStream::schedule;
  bool schedule(std::vector<float> samples, std::function<void()> onHeard, HeardProgress progress) override {
    if (stopped_ || device_.refusesBuffers_) return false;
    // Copied before the move below, because the samples themselves go into the queue.
    if (isLast()) device_.scheduledOnLast_.push_back(samples);
    queue_.push_back(
        Buffer{std::move(samples), progress.everyFrames, std::move(onHeard), std::move(progress.onPassed)});
    return true;
  }

  void pause() override { renderer_.setPaused(true); }
  void resume() override { renderer_.setPaused(false); }

  void stopNow() override {
    stopped_ = true;
    queue_.clear();
  }

  bool stopped() const { return stopped_; }
  bool isLast() const { return !device_.streams_.empty() && device_.streams_.back() == this; }

  // Plays `frames` frames and moves the reports of the buffers played to their end into `reports`.
  void play(std::int64_t frames, std::vector<std::function<void()>>& reports) {
    if (stopped_) return;
    std::vector<float> out(static_cast<std::size_t>(frames));
    // A finished buffer's onHeard is moved out because it is reported once, while a passed mark's
    // onPassed is copied because the same buffer may still pass further marks.
    renderer_.render(
        out.data(), out.size(),
        [this]() -> Buffer* {
          if (queue_.empty()) return nullptr;
          // The renderer gets a pointer into playing_, so each pull overwrites the previous
          // current buffer in place.
          playing_ = std::move(queue_.front());
          queue_.pop_front();
          return &playing_;
        },
        [&reports](Buffer* done, std::size_t) { reports.push_back(std::move(done->onHeard)); },
        [&reports](Buffer* passing, std::size_t) { reports.push_back(passing->onPassed); });
    if (isLast()) device_.playedOnLast_.insert(device_.playedOnLast_.end(), out.begin(), out.end());
  }

 private:
  struct Buffer {
    std::vector<float> samples;
    std::int64_t markFrames = 0;
    std::function<void()> onHeard;
    std::function<void()> onPassed;
  };

  TestAudioOutput& device_;
  BufferRenderer<Buffer> renderer_;
  std::deque<Buffer> queue_;
  Buffer playing_;  // the renderer's current buffer lives here while it plays
  bool stopped_ = false;
};

TestAudioOutput::TestAudioOutput() = default;
TestAudioOutput::~TestAudioOutput() = default;

std::unique_ptr<AudioStream> TestAudioOutput::open(const AudioFormat& format) {
  if (nextOpenError_) std::rethrow_exception(std::exchange(nextOpenError_, nullptr));
  auto stream = std::make_unique<Stream>(*this, format);
  ++streamsOpened_;
  lastFormat_ = format;
  scheduledOnLast_.clear();
  playedOnLast_.clear();
  return stream;
}

void TestAudioOutput::setRefusesBuffers(bool refuses) { refusesBuffers_ = refuses; }

void TestAudioOutput::advance(std::int64_t frames) {
  std::vector<std::function<void()>> reports;
  for (Stream* stream : streams_) stream->play(frames, reports);
  if (reports.empty()) return;
  // Joined at once, so the reports run in order and all of them finish before advance returns, yet
  // on a thread other than the test's.
  std::thread reporter([&reports] {
    for (auto& report : reports) report();
  });
  reporter.join();
}

bool TestAudioOutput::isRunning() const {
  return std::any_of(streams_.begin(), streams_.end(), [](const Stream* stream) { return !stream->stopped(); });
}

}  // namespace wendra
