#pragma once
// Plays a sequence of sample buffers into device periods, back to back, and pauses and resumes
// without a click. A pause fades the sound out over a few milliseconds and then holds: silence,
// nothing consumed, no buffer started, so the buffers' heard times stand still. A resume fades in
// from the very next sample. Every sample is consumed exactly once, whatever the pauses: those
// inside a fade are played softer, none is dropped or repeated. The PortAudio callback and the
// test output both play through this, so the test output renders what the sound card would get.
//
// Ownership: holds a pointer to the buffer being played; the caller owns the buffers and frees
// one only after `render` has reported it finished. Threads: `setPaused` from any thread (one
// atomic flag); everything else from one thread at a time (the real-time callback), where it
// never allocates, locks or waits. `Buffer` is any type with a `std::vector<float> samples` and a
// `std::int64_t markFrames`: when above 0, the renderer says each time another markFrames samples of
// the buffer have been written (before its end), so the owner can report how far a long buffer has
// played.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wendra {

// How long a pause or a resume fades: long enough that the cut makes no click, short enough to
// sound immediate.
inline constexpr double kPauseFadeSeconds = 0.005;

// The fade's length in frames at `sampleRate` Hz; at least one frame.
inline std::int64_t pauseFadeFrames(double sampleRate) {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::lround(sampleRate * kPauseFadeSeconds)));
}

template <typename Buffer>
class BufferRenderer {
 public:
  explicit BufferRenderer(std::int64_t fadeFrames) : fadeFrames_(std::max<std::int64_t>(1, fadeFrames)) {}

  void setPaused(bool paused) { paused_.store(paused, std::memory_order_release); }

  // True once a pause has faded out completely: the output is silent and nothing advances.
  bool isHolding() const { return level_ == 0; }

  // Fills out[0, frameCount). `next()` hands over the following buffer, or null when none is
  // queued (the rest of the period is then silent); it is not called while paused. When a
  // buffer's last sample has been written to out[offset - 1], `finished(buffer, offset)` runs; when
  // a multiple of its markFrames short of its end has, `marked(buffer, offset)`.
  template <typename Next, typename Finished>
  void render(float* out, std::size_t frameCount, Next&& next, Finished&& finished) {
    render(out, frameCount, next, finished, [](auto*, std::size_t) {});
  }
  template <typename Next, typename Finished, typename Marked>
  void render(float* out, std::size_t frameCount, Next&& next, Finished&& finished, Marked&& marked) {
    const bool paused = paused_.load(std::memory_order_acquire);
    std::size_t written = 0;
    while (written < frameCount) {
      if (paused && (level_ <= 1 || current_ == nullptr)) {
        level_ = 0;  // the fade is over, or there was nothing to fade: hold
        break;
      }
      if (current_ == nullptr) {
        current_ = next();
        position_ = 0;
        if (current_ == nullptr) break;
      }
      const std::vector<float>& samples = current_->samples;
      const auto markFrames = static_cast<std::size_t>(std::max<std::int64_t>(0, current_->markFrames));
      if (!paused && level_ == fadeFrames_) {
        // Full level: one plain copy up to the end of the buffer or of the period, or the next mark.
        std::size_t count = std::min(samples.size() - position_, frameCount - written);
        if (markFrames > 0) count = std::min(count, markFrames - position_ % markFrames);
        std::copy_n(samples.data() + position_, count, out + written);
        position_ += count;
        written += count;
      } else {
        // Fading: one step of the level per sample, down while paused, up otherwise.
        level_ += paused ? -1 : 1;
        out[written++] = samples[position_++] * static_cast<float>(level_) / static_cast<float>(fadeFrames_);
      }
      if (position_ == samples.size()) {
        Buffer* done = current_;
        current_ = nullptr;
        finished(done, written);
      } else if (markFrames > 0 && position_ % markFrames == 0) {
        marked(current_, written);
      }
    }
    std::fill(out + written, out + frameCount, 0.0f);
  }

  // The buffer being played, if any (for the owner to free once rendering has stopped).
  Buffer* current() const { return current_; }

 private:
  const std::int64_t fadeFrames_;
  std::atomic<bool> paused_{false};
  // The gain in steps of 1 / fadeFrames_: fadeFrames_ is full level, 0 is holding.
  std::int64_t level_ = fadeFrames_;
  Buffer* current_ = nullptr;
  std::size_t position_ = 0;
};

}  // namespace wendra
