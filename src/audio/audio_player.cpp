#include "audio/audio_player.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/error.h"

namespace wendra {

AudioPlayer::AudioPlayer(std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {}

AudioPlayer::~AudioPlayer() {
  // Closing the stream joins its reporting thread; after that nothing can post to this object,
  // and QObject's destructor drops the reports already posted.
  stream_.reset();
}

void AudioPlayer::start(std::int64_t sampleRate) {
  // As `stop` does, so that a start while audio plays cuts the old session off.
  ++generation_;
  teardown();

  const std::optional<AudioFormat> format = standardAudioFormat(static_cast<double>(sampleRate));
  if (!format) throw SpeechError(kAudioFormatErrorMessage);
  // The output opens and starts the stream in one step, and a failure leaves nothing behind, so
  // the player stays exactly as the teardown above left it.
  stream_ = output_->open(*format);

  format_ = format;
  markFrames_ = std::max<std::int64_t>(1, std::llround(format->sampleRate * kHeardMarkSeconds));
  pending_ = 0;
  heard_ = 0;
  heardFrames_ = 0;
  heardPiecesFrames_ = 0;
  feedingDone_ = false;
  setIsPlaying(true);
}

void AudioPlayer::enqueue(std::vector<float> samples) {
  if (!stream_ || !format_ || samples.empty()) return;
  // A device buffer counts its frames in 32 bits; a longer list has no buffer to go into. No
  // chunk of speech comes anywhere near this.
  if (samples.size() > std::numeric_limits<std::uint32_t>::max()) return;

  // The report runs on the stream's thread; it only posts the job. The context object makes Qt
  // drop the job if the player is gone by the time it would run.
  const std::int64_t bufferGeneration = generation_;
  auto onHeard = [this, bufferGeneration] {
    QMetaObject::invokeMethod(
        this, [this, bufferGeneration] { reportHeard(bufferGeneration); }, Qt::QueuedConnection);
  };
  auto onPassed = [this, bufferGeneration] {
    QMetaObject::invokeMethod(
        this, [this, bufferGeneration] { reportPassed(bufferGeneration); }, Qt::QueuedConnection);
  };
  const auto frames = static_cast<std::int64_t>(samples.size());
  if (!stream_->schedule(std::move(samples), std::move(onHeard), HeardProgress{markFrames_, std::move(onPassed)})) {
    return;
  }
  ++pending_;
  unheardFrames_.push_back(frames);
  unheardFrameCount_ += frames;
}

void AudioPlayer::reportPassed(std::int64_t bufferGeneration) {
  if (bufferGeneration != generation_) return;
  // Marks come in order and only before their buffer's end, so the position stays inside it.
  heardFrames_ += markFrames_;
  emit heardFramesChanged(heardFrames_);
}

void AudioPlayer::reportHeard(std::int64_t bufferGeneration) {
  // A report posted before a stop or a new start may run after it; it belongs to the old session.
  if (bufferGeneration != generation_) return;
  --pending_;
  ++heard_;
  // Buffers are heard in the order they were scheduled.
  if (!unheardFrames_.empty()) {
    unheardFrameCount_ -= unheardFrames_.front();
    heardPiecesFrames_ += unheardFrames_.front();
    unheardFrames_.pop_front();
  }
  heardFrames_ = heardPiecesFrames_;
  // Both counts are up to date before either signal, so an observer of one sees the other too.
  emit bufferHeard(heard_);
  if (bufferGeneration != generation_) return;
  emit heardFramesChanged(heardFrames_);
  // An observer may have stopped or restarted the session meanwhile.
  if (bufferGeneration == generation_ && feedingDone_ && pending_ <= 0) teardown();
}

void AudioPlayer::pause() {
  if (!stream_ || isPaused_) return;
  stream_->pause();
  setIsPaused(true);
}

void AudioPlayer::resume() {
  if (!stream_ || !isPaused_) return;
  stream_->resume();
  setIsPaused(false);
}

void AudioPlayer::finishFeeding() {
  feedingDone_ = true;
  if (pending_ <= 0) teardown();
}

void AudioPlayer::stop() {
  ++generation_;
  teardown();
}

void AudioPlayer::teardown() {
  if (stream_) {
    stream_->stopNow();
    stream_.reset();
  }
  pending_ = 0;
  unheardFrames_.clear();
  unheardFrameCount_ = 0;
  feedingDone_ = false;
  setIsPaused(false);
  setIsPlaying(false);
}

void AudioPlayer::setIsPaused(bool isPaused) {
  if (isPaused_ == isPaused) return;
  isPaused_ = isPaused;
  emit isPausedChanged(isPaused_);
}

void AudioPlayer::setIsPlaying(bool isPlaying) {
  if (isPlaying_ == isPlaying) return;
  isPlaying_ = isPlaying;
  emit isPlayingChanged(isPlaying_);
}

}  // namespace wendra
