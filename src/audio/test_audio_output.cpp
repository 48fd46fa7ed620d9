#include "audio/test_audio_output.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>

namespace wendra {

class TestAudioOutput::Stream final : public AudioStream {
 public:
  explicit Stream(TestAudioOutput& device) : device_(device) { device_.streams_.push_back(this); }
  ~Stream() override { std::erase(device_.streams_, this); }

  bool schedule(std::vector<float> samples, std::function<void()> onHeard) override {
    if (stopped_ || device_.refusesBuffers_) return false;
    const std::int64_t start = std::max(device_.clockFrames_, queueEndFrame_);
    queueEndFrame_ = start + static_cast<std::int64_t>(samples.size());
    queue_.push_back({queueEndFrame_, std::move(onHeard)});
    if (!device_.streams_.empty() && device_.streams_.back() == this) {
      device_.scheduledOnLast_.push_back(std::move(samples));
    }
    return true;
  }

  void stopNow() override {
    stopped_ = true;
    queue_.clear();
  }

  bool stopped() const { return stopped_; }

  // Moves the reports of buffers played by now into `reports`.
  void collectHeard(std::int64_t nowFrames, std::vector<std::function<void()>>& reports) {
    while (!stopped_ && !queue_.empty() && queue_.front().endFrame <= nowFrames) {
      reports.push_back(std::move(queue_.front().onHeard));
      queue_.pop_front();
    }
  }

 private:
  struct Scheduled {
    std::int64_t endFrame;
    std::function<void()> onHeard;
  };

  TestAudioOutput& device_;
  std::deque<Scheduled> queue_;
  std::int64_t queueEndFrame_ = 0;
  bool stopped_ = false;
};

TestAudioOutput::TestAudioOutput() = default;
TestAudioOutput::~TestAudioOutput() = default;

std::unique_ptr<AudioStream> TestAudioOutput::open(const AudioFormat& format) {
  if (nextOpenError_) std::rethrow_exception(std::exchange(nextOpenError_, nullptr));
  auto stream = std::make_unique<Stream>(*this);
  ++streamsOpened_;
  lastFormat_ = format;
  scheduledOnLast_.clear();
  return stream;
}

void TestAudioOutput::setRefusesBuffers(bool refuses) { refusesBuffers_ = refuses; }

void TestAudioOutput::advance(std::int64_t frames) {
  clockFrames_ += frames;
  std::vector<std::function<void()>> reports;
  for (Stream* stream : streams_) stream->collectHeard(clockFrames_, reports);
  if (reports.empty()) return;
  std::thread reporter([&reports] {
    for (auto& report : reports) report();
  });
  reporter.join();
}

bool TestAudioOutput::isRunning() const {
  return std::any_of(streams_.begin(), streams_.end(), [](const Stream* stream) { return !stream->stopped(); });
}

}  // namespace wendra
