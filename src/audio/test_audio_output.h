#pragma once
// An AudioOutput without a sound card, for tests: nothing plays until the test moves the device
// clock with `advance`, so which buffers have been heard at any moment is exactly known. Buffers
// play back to back from the moment they are scheduled (or from the end of the one before),
// through the same renderer as the sound card's (pauses fade and hold), and what the device
// would have sent to the speaker is kept.
// Heard reports come from a separate thread, as they do from a real device, so a test also
// proves that the receiver moves them to its own thread.
//
// Ownership and threads: whoever opens streams keeps the output alive until they are destroyed
// (a test typically hands the output to a player and keeps a plain pointer to it). Every member
// is called on the test's thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audio_output.h"

namespace wendra {

class TestAudioOutput final : public AudioOutput {
 public:
  TestAudioOutput();
  ~TestAudioOutput() override;

  std::unique_ptr<AudioStream> open(const AudioFormat& format) override;

  // The next `open` throws `error` (with its own type) instead of opening a stream; later ones
  // work again.
  template <typename E>
  void failNextOpen(E error) {
    nextOpenError_ = std::make_exception_ptr(std::move(error));
  }
  // While set, streams refuse every buffer they are given, as a device out of memory would.
  void setRefusesBuffers(bool refuses);

  // Plays `frames` frames on every running stream (paused ones play silence). Buffers that have now been played to
  // their end are reported heard, in order, from another thread; returns once all those reports ran.
  void advance(std::int64_t frames);

  int streamsOpened() const { return streamsOpened_; }
  // The format of the most recent successful `open`.
  std::optional<AudioFormat> lastFormat() const { return lastFormat_; }
  // Whether a stream exists that has not been stopped: the device is making sound (or silence
  // that a new buffer would interrupt).
  bool isRunning() const;
  // Every buffer scheduled on the most recently opened stream, in scheduling order.
  const std::vector<std::vector<float>>& scheduledOnLastStream() const { return scheduledOnLast_; }
  // Every frame the most recently opened stream has played, silence included.
  const std::vector<float>& playedOnLastStream() const { return playedOnLast_; }

 private:
  class Stream;
  friend class Stream;

  std::exception_ptr nextOpenError_;
  bool refusesBuffers_ = false;
  int streamsOpened_ = 0;
  std::optional<AudioFormat> lastFormat_;
  std::vector<Stream*> streams_;
  std::vector<std::vector<float>> scheduledOnLast_;
  std::vector<float> playedOnLast_;
};

}  // namespace wendra
