#pragma once
// The application's audio output: PortAudio in callback mode on the default output device.
//
// Each stream plays its buffers from PortAudio's real-time callback, which never allocates, frees,
// locks or waits: buffers arrive through a lock-free ring, and for each buffer the callback
// writes to the end it records the device (DAC) time of its last sample into a second ring. A
// small notifier thread per stream compares those times with the stream's clock every few
// milliseconds and reports a buffer as heard once its time has passed, then frees it.
//
// Errors are Errors of the "PortAudio" domain (code = PaError, description = PortAudio's text),
// except a sample rate the device refuses (paInvalidSampleRate), which is the SpeechError
// kAudioFormatErrorMessage like any other format that cannot be made.
//
// Ownership and threads: PortAudio is initialized once per process, on first use, and terminated
// when the last output and the last stream that needed it are gone; streams keep it alive
// themselves. Call `open`, `prepare` and `hasDefaultDevice` on one thread (the UI thread); the
// initialization that `prepare` starts runs on a thread of its own.

#include <cstddef>
#include <future>
#include <memory>

#include "audio/audio_output.h"

namespace wendra {

class PortAudioLibrary;

class PortAudioOutput final : public AudioOutput {
 public:
  // Cheap: PortAudio itself is only initialized when a stream is first opened.
  PortAudioOutput();
  ~PortAudioOutput() override;

  std::unique_ptr<AudioStream> open(const AudioFormat& format) override;

  // Initializes PortAudio on a thread of its own; the first `open` waits for what is left of it.
  void prepare() override;

  // Whether PortAudio currently finds a default output device. Throws the platform's Error when
  // PortAudio cannot be initialized.
  bool hasDefaultDevice();

  // At most this many buffers may be scheduled and not yet heard on one stream; `schedule`
  // refuses more. One buffer holds one text chunk, so this is far beyond any real queue.
  static constexpr std::size_t kMaxBuffersInFlight = 4096;

 private:
  const std::shared_ptr<PortAudioLibrary>& library();

  std::shared_ptr<PortAudioLibrary> library_;
  std::future<std::shared_ptr<PortAudioLibrary>> preparing_;  // valid from `prepare` until first use
};

}  // namespace wendra
