#include "audio/port_audio_output.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "audio/buffer_renderer.h"
#include "audio/spsc_ring.h"
#include "core/error.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace wendra {

namespace {

Error portAudioError(PaError code) {
  const std::string text = Pa_GetErrorText(code);
  std::string rendering = "PaError(code: " + std::to_string(code) + ", text: " + quotedForRendering(text);
  if (code == paUnanticipatedHostError) {
    // The generic text says nothing here; the host API's own message is what a developer needs.
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr) {
      rendering +=
          ", hostError: " + std::to_string(host->errorCode) + ", hostText: " + quotedForRendering(host->errorText);
    }
  }
  rendering += ")";
  return Error("PortAudio", code, text, rendering);
}

// How often the notifier looks at the stream clock: fine enough that reports lag the sound by a
// few milliseconds, coarse enough to cost nothing.
constexpr auto kNotifierPeriod = std::chrono::milliseconds(5);

// PortAudio's device probing makes ALSA and JACK print pages of diagnostics about devices and
// servers that do not exist (on every machine without them); whatever matters reaches us as
// PortAudio's return codes. Their loggers are turned off, not standard error: the engine may be
// loading on another thread meanwhile, and what it writes there must not be lost.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

void quietSoundLibraries() {
  snd_lib_error_set_handler(ignoreAlsaMessage);
  jack_set_error_function(ignoreJackMessage);
  jack_set_info_function(ignoreJackMessage);
}

}  // namespace

// Holds one Pa_Initialize for the whole process; the last holder's release calls Pa_Terminate.
class PortAudioLibrary {
 public:
  static std::shared_ptr<PortAudioLibrary> acquire() {
    std::lock_guard lock(mutex());
    if (auto existing = current().lock()) return existing;
    PaError status;
    quietSoundLibraries();
    {
#if defined(__SANITIZE_ADDRESS__)
      // ALSA loads its plugins (PulseAudio's among them) in here; what their constructors allocate
      // lives as long as the process, and they are unloaded before the leak check runs, too early
      // for a suppression to name them. PortAudio allocates nothing of ours in this call.
      __lsan::ScopedDisabler pluginDataIsNotALeak;
#endif
      status = Pa_Initialize();
    }
    if (status != paNoError) throw portAudioError(status);
    std::shared_ptr<PortAudioLibrary> library(new PortAudioLibrary, [](PortAudioLibrary* done) {
      // Under the same lock as acquire, so a termination never interleaves with an initialization
      // (PortAudio counts them, so an acquire that came first is not undone).
      std::lock_guard terminateLock(mutex());
      Pa_Terminate();
      delete done;
    });
    current() = library;
    return library;
  }

 private:
  PortAudioLibrary() = default;
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::weak_ptr<PortAudioLibrary>& current() {
    static std::weak_ptr<PortAudioLibrary> instance;
    return instance;
  }
};

namespace {

class PortAudioStream final : public AudioStream {
 public:
  PortAudioStream(std::shared_ptr<PortAudioLibrary> library, double sampleRate)
      : library_(std::move(library)),
        sampleRate_(sampleRate),
        renderer_(pauseFadeFrames(sampleRate)),
        incoming_(PortAudioOutput::kMaxBuffersInFlight),
        // Room for every buffer's end and as many marks passed, which the notifier takes out every
        // few milliseconds.
        finished_(2 * PortAudioOutput::kMaxBuffersInFlight) {}

  // Opens and starts the PortAudio stream, then the notifier. On failure the destructor cleans up.
  void begin() {
    PaStreamParameters parameters{};
    parameters.device = Pa_GetDefaultOutputDevice();
    if (parameters.device == paNoDevice) throw portAudioError(paDeviceUnavailable);
    const PaDeviceInfo* device = Pa_GetDeviceInfo(parameters.device);
    parameters.channelCount = 1;
    parameters.sampleFormat = paFloat32;
    // Speech is not interactive: the device's safe (high) latency avoids underruns, and the heard
    // reports follow the real DAC time whatever the latency is.
    parameters.suggestedLatency = device != nullptr ? device->defaultHighOutputLatency : 0.1;
    parameters.hostApiSpecificStreamInfo = nullptr;

    PaError status = Pa_OpenStream(&stream_, nullptr, &parameters, sampleRate_, paFramesPerBufferUnspecified, paNoFlag,
                                   &PortAudioStream::callback, this);
    if (status != paNoError) {
      stream_ = nullptr;
      if (status == paInvalidSampleRate) throw SpeechError(kAudioFormatErrorMessage);
      throw portAudioError(status);
    }
    status = Pa_StartStream(stream_);
    if (status != paNoError) throw portAudioError(status);
    notifier_ = std::thread([this] { notify(); });
  }

  ~PortAudioStream() override {
    // The notifier reads the stream clock, so it must be gone before the stream is closed.
    quit_.store(true, std::memory_order_release);
    if (notifier_.joinable()) notifier_.join();
    if (stream_ != nullptr) {
      if (!stopped_.load(std::memory_order_relaxed)) Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
    // The callback and the notifier have stopped; what they left behind is ours to free.
    delete renderer_.current();
    while (auto buffer = incoming_.pop()) delete *buffer;
    while (auto done = finished_.pop()) {
      if (!done->passed) delete done->buffer;
    }
  }

  using AudioStream::schedule;
  bool schedule(std::vector<float> samples, std::function<void()> onHeard, HeardProgress progress) override {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    // Only this thread raises the count, so it cannot pass the limit between check and increment.
    if (inFlight_.load(std::memory_order_acquire) >= PortAudioOutput::kMaxBuffersInFlight) return false;
    inFlight_.fetch_add(1, std::memory_order_relaxed);
    // Cannot fail: every buffer in the ring is in flight, and there are fewer than its capacity.
    incoming_.push(
        new Buffer{std::move(samples), progress.everyFrames, std::move(onHeard), std::move(progress.onPassed)});
    return true;
  }

  // The callback sees the flag at its next period; the sound the device already holds (its
  // latency) still plays, which is what keeps the position exact.
  void pause() override { renderer_.setPaused(true); }
  void resume() override { renderer_.setPaused(false); }

  void stopNow() override {
    if (stopped_.exchange(true)) return;
    // Abort rather than stop: stopping would play out what the device already holds.
    if (stream_ != nullptr) Pa_AbortStream(stream_);
  }

 private:
  struct Buffer {
    std::vector<float> samples;
    std::int64_t markFrames = 0;
    std::function<void()> onHeard;
    std::function<void()> onPassed;
  };
  // A buffer played to its end, or (`passed`) only to one of its marks, at the DAC time of the
  // last frame written.
  struct Finished {
    Buffer* buffer;
    PaTime lastSampleDacTime;
    bool passed = false;
  };

  static int callback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo* timeInfo,
                      PaStreamCallbackFlags, void* userData) {
    static_cast<PortAudioStream*>(userData)->render(static_cast<float*>(output), frameCount,
                                                    timeInfo->outputBufferDacTime);
    return paContinue;
  }

  // Real-time thread: plays queued buffers back to back into `out`, silence after the last one
  // and while paused.
  void render(float* out, unsigned long frameCount, PaTime firstFrameDacTime) {
    renderer_.render(
        out, frameCount,
        [this]() -> Buffer* {
          const auto next = incoming_.pop();
          return next ? *next : nullptr;
        },
        [this, firstFrameDacTime](Buffer* done, std::size_t written) {
          // The buffer has been heard once the DAC has played the frame just before `written`.
          finished_.push({done, firstFrameDacTime + static_cast<PaTime>(written) / sampleRate_});
        },
        [this, firstFrameDacTime](Buffer* passing, std::size_t written) {
          // A full ring loses this report only; the buffer's own end is what counts.
          finished_.push({passing, firstFrameDacTime + static_cast<PaTime>(written) / sampleRate_, true});
        });
  }

  // Notifier thread: reports finished buffers once the stream clock has passed their last sample.
  void notify() {
    std::deque<Finished> waiting;
    while (!quit_.load(std::memory_order_acquire)) {
      while (auto done = finished_.pop()) waiting.push_back(*done);
      if (!waiting.empty()) {
        const bool stopped = stopped_.load(std::memory_order_acquire);
        // After an abort the clock is meaningless and the buffers were cut off: free them silently.
        const PaTime now = stopped ? 0 : Pa_GetStreamTime(stream_);
        while (!waiting.empty() && (stopped || now >= waiting.front().lastSampleDacTime)) {
          Buffer* buffer = waiting.front().buffer;
          const bool passed = waiting.front().passed;
          waiting.pop_front();
          if (passed) {
            // The buffer plays on; its end comes later in the queue.
            if (!stopped) buffer->onPassed();
            continue;
          }
          if (!stopped) buffer->onHeard();
          delete buffer;
          inFlight_.fetch_sub(1, std::memory_order_release);
        }
      }
      std::this_thread::sleep_for(kNotifierPeriod);
    }
    for (const Finished& done : waiting) {
      if (!done.passed) delete done.buffer;
    }
  }

  const std::shared_ptr<PortAudioLibrary> library_;
  const double sampleRate_;
  // Rendering is the callback's (and the destructor's once the stream is closed); pausing is the
  // UI thread's.
  BufferRenderer<Buffer> renderer_;
  PaStream* stream_ = nullptr;
  SpscRing<Buffer*> incoming_;   // UI thread -> callback
  SpscRing<Finished> finished_;  // callback -> notifier
  std::atomic<std::size_t> inFlight_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> quit_{false};
  std::thread notifier_;
};

}  // namespace

PortAudioOutput::PortAudioOutput() = default;
PortAudioOutput::~PortAudioOutput() = default;

const std::shared_ptr<PortAudioLibrary>& PortAudioOutput::library() {
  if (library_) return library_;
  if (preparing_.valid()) {
    // Its failure is this call's; a later call tries again.
    library_ = preparing_.get();
  } else {
    library_ = PortAudioLibrary::acquire();
  }
  return library_;
}

void PortAudioOutput::prepare() {
  if (library_ || preparing_.valid()) return;
  preparing_ = std::async(std::launch::async, [] { return PortAudioLibrary::acquire(); });
}

std::unique_ptr<AudioStream> PortAudioOutput::open(const AudioFormat& format) {
  if (format.channelCount != 1) throw SpeechError(kAudioFormatErrorMessage);
  auto stream = std::make_unique<PortAudioStream>(library(), format.sampleRate);
  stream->begin();
  return stream;
}

bool PortAudioOutput::hasDefaultDevice() {
  library();
  return Pa_GetDefaultOutputDevice() != paNoDevice;
}

}  // namespace wendra
