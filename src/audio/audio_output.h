#pragma once
// The platform side of playback: an output opens streams of mono 32-bit float samples at a sample
// rate, and a stream plays the buffers it is given back to back and says when each one has been
// heard. The audio player is written against these two interfaces only, so a test backend with a
// controllable clock can stand in for the sound card.
//
// Ownership and threads: the owner of an AudioOutput creates it, opens streams from it and keeps
// it alive until every stream it opened has been destroyed. Streams are owned by whoever opened
// them. `open`, `schedule`, `pause`, `resume`, `stopNow` and the destructors are called on one thread (the UI thread);
// the `onHeard` callbacks run on a thread of the stream's own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace wendra {

// The message of the SpeechError raised when a stream format cannot be made.
inline constexpr const char* kAudioFormatErrorMessage = "Could not create the audio format.";

// Standard session format: 32-bit float samples, one channel, non-interleaved.
struct AudioFormat {
  double sampleRate = 0;
  int channelCount = 1;
};

// The standard mono float format at `sampleRate` Hz, or nothing when no such format exists
// (a rate that is not a positive, finite number).
std::optional<AudioFormat> standardAudioFormat(double sampleRate);

// Reports on the way through a long buffer: `onPassed` is called, on the stream's own thread,
// each time another `everyFrames` frames of the buffer have left the speaker, before its end (whose
// report is the buffer's own onHeard). None when `everyFrames` is 0.
struct HeardProgress {
  std::int64_t everyFrames = 0;
  std::function<void()> onPassed;
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  AudioStream() = default;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Queues `samples` to play right after everything scheduled before, with no gap when it was
  // scheduled in time. `onHeard` is called once, on the stream's own thread, after the buffer's
  // last sample has left the speaker, not merely when the device has taken it. Returns false,
  // dropping the buffer, when the stream cannot take it (stopped, or too many buffers queued).
  // `progress` reports the way through the buffer as it plays, at the same clock.
  virtual bool schedule(std::vector<float> samples, std::function<void()> onHeard, HeardProgress progress) = 0;
  bool schedule(std::vector<float> samples, std::function<void()> onHeard) {
    return schedule(std::move(samples), std::move(onHeard), HeardProgress{});
  }

  // Fades the sound out over a few milliseconds (kPauseFadeSeconds) and holds: nothing more is
  // heard, no buffer starts and no report comes until `resume`. Buffers may still be scheduled.
  virtual void pause() = 0;
  // Fades back in from the sample after the last one played; every sample is played once.
  virtual void resume() = 0;

  // Silences the stream at once and drops everything queued. Reports for dropped buffers may or
  // may not arrive afterwards (until the stream is destroyed); nothing more can be scheduled.
  virtual void stopNow() = 0;

  // The destructor closes the stream; once it returns, no `onHeard` runs or will run.
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens a stream in `format` on the default output device and starts it; it plays silence
  // until a buffer is scheduled. Throws SpeechError kAudioFormatErrorMessage when the device
  // refuses the format, and the platform's own Error for every other failure.
  virtual std::unique_ptr<AudioStream> open(const AudioFormat& format) = 0;

  // Gets ready for a first `open` without waiting for it (a sound system's start-up can take a
  // good part of a second); a failure is left for `open` to report. Same thread as `open`.
  virtual void prepare() {}
};

}  // namespace wendra
