#pragma once
// The four-model inference pipeline: duration predictor, text encoder, vector estimator (run once
// per denoising step) and vocoder, loaded into ONNX Runtime sessions from one model directory.
//
// Ownership: a TextToSpeech owns its four sessions (and the mapped cache files they use in place);
// the Ort::Env they were made with belongs to the caller (the speech engine) and must outlive the
// pipeline. Threads: infer may be called from several threads at once (ONNX Runtime's sessions
// allow concurrent runs, and a call keeps its tensors to itself); loading and destruction on one.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "core/config.h"
#include "synthesis/noise.h"
#include "synthesis/run_cancellation.h"
#include "synthesis/session_cache.h"
#include "synthesis/unicode_processor.h"
#include "synthesis/voice_style.h"

namespace wendra {

struct InferResult {
  std::vector<float> wav;       // the vocoder output, all batch rows one after another
  std::vector<float> duration;  // one predicted duration per text, in seconds, already divided by speed
};

struct NoisyLatent {
  std::int64_t batch = 0;          // B
  std::int64_t channels = 0;       // C = latentDim × chunkCompress
  std::int64_t frames = 0;         // F
  std::vector<float> noisyLatent;  // B × C × F, zero beyond each item's own length
  MaskBlocks latentMask;           // B × 1 × F
};

// The most audio one text of a call may come to: 2^26 samples (256 MB as 32-bit floats, about 25
// minutes at 44100 Hz, far beyond the longest chunk at the slowest speed the application offers).
// A longer prediction (an extreme speed, a broken model) is refused before anything that size is
// allocated, so memory stays bounded whatever the inputs.
inline constexpr std::int64_t kMaxChunkAudioSamples = std::int64_t{1} << 26;
// The same bound on the noisy latent's values (B × C × F).
inline constexpr std::int64_t kMaxLatentValues = std::int64_t{1} << 26;

// Gaussian noise shaped for the given durations. Throws an "App.SynthesisError": invalidDuration
// for a duration that is negative or not finite, and for an empty list; audioTooLong when a
// duration's audio or the latent would pass the bounds above; invalidArgument for dimensions that
// are not positive or whose products overflow.
NoisyLatent sampleNoisyLatent(const std::vector<float>& duration, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim);
// The same with the uniform integers taken from `source` (tests use a predictable one).
NoisyLatent sampleNoisyLatent(const std::vector<float>& duration, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim, UniformSource& source);

// Audio length in samples of `durationSeconds` at `sampleRate`: the product in 32-bit floats,
// truncated toward zero. Throws invalidDuration for a negative or non-finite duration and
// audioTooLong above kMaxChunkAudioSamples.
std::int64_t audioLengthOf(float durationSeconds, std::int64_t sampleRate);

class TextToSpeech {
 public:
  TextToSpeech(Config cfgs, Ort::Session dpOrt, Ort::Session textEncOrt, Ort::Session vectorEstOrt,
               Ort::Session vocoderOrt, UnicodeProcessor textProcessor,
               std::vector<std::shared_ptr<const MappedFile>> modelBytes = {});

  // Synthesizes a batch: texts[i] in language langs[i], with `style` (whose batch size must be
  // texts.size()), `totalStep` denoising steps and `speed` (> 0; 2 is twice as fast). With a
  // `cancellation`, every model run (each denoising step among them) takes its run options and the
  // call fails with the `stopped` error as soon as it is cancelled, even inside a run.
  InferResult infer(const std::vector<std::string>& texts, const std::vector<std::string>& langs, const Style& style,
                    std::int64_t totalStep, float speed, const RunCancellation* cancellation = nullptr);

  const Config cfgs;
  const UnicodeProcessor textProcessor;
  const std::int64_t sampleRate;

  // Wall time spent inside ONNX Runtime's session runs since the pipeline was made; the
  // benchmarks compare it with the whole call to see what the pipeline itself costs.
  std::chrono::nanoseconds sessionRunTime() const { return std::chrono::nanoseconds(sessionRunNanoseconds_.load()); }

  // How many of the four sessions were made from the ORT-format cache (the rest from .onnx files).
  int sessionsFromCache() const { return static_cast<int>(modelBytes_.size()); }

 private:
  template <std::size_t N>
  Ort::Value run(Ort::Session& session, const std::array<const char*, N>& names,
                 const std::array<const OrtValue*, N>& inputs, const char* outputName,
                 const RunCancellation* cancellation);

  std::atomic<std::int64_t> sessionRunNanoseconds_{0};
  // Before the sessions, so destroyed after them: they use these bytes in place.
  const std::vector<std::shared_ptr<const MappedFile>> modelBytes_;
  Ort::Session dpOrt_;
  Ort::Session textEncOrt_;
  Ort::Session vectorEstOrt_;
  Ort::Session vocoderOrt_;
};

// How the sessions are made. The defaults are ONNX Runtime's own; the speech engine sets every
// field (see ort_environment.h), benchmarks compare the alternatives.
struct SessionTuning {
  // The sessions run on the environment's global thread pool (made by makeOrtEnvironment) instead
  // of pools of their own; the two fields below then do not apply, the pool's setup does.
  bool sharedThreadPool = false;
  // Threads of a session's own pool per run (0: ONNX Runtime's choice), and whether they spin.
  int intraOpThreads = 0;
  bool allowSpinning = true;
  // The ORT-format cache folder of this model set (session_cache.h); empty: no cache.
  std::string cacheDir;
};

// The largest graph handed to ONNX Runtime: a model file in the ONNX format cannot pass 2 GiB
// (the protocol-buffer limit), so anything larger is not a graph; the real ones are at most 257 MB.
inline constexpr std::uint64_t kMaxGraphFileBytes = std::uint64_t{2} << 30;

// Loads the pipeline of `onnxDir` (tts.json, the four graphs, unicode_indexer.json). Every graph
// must be a regular file (links followed) of at most kMaxGraphFileBytes; that is checked before
// any session is made, so a FIFO or a device never reaches ONNX Runtime ("POSIX" Error). Prints
// "Using CPU for inference" and an empty line on `loaderOutput` (standard output by default; null:
// nothing). GPU use is refused with the error ("TTS", 1, "GPU mode is not supported yet"). Any
// other failure throws the underlying error; nothing made so far outlives the call. The four sessions are created at
// the same time on threads of their own (`env` must allow that, as Ort::Env does); when several fail, the error is the
// one of the first in the order duration predictor, text encoder, vector estimator, vocoder.
std::unique_ptr<TextToSpeech> loadTextToSpeech(const std::string& onnxDir, bool useGpu, Ort::Env& env,
                                               const SessionTuning& tuning = {}, std::FILE* loaderOutput = stdout);

}  // namespace wendra
