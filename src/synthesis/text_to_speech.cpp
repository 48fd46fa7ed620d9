/*
 * Runs four ONNX Runtime sessions in a fixed order for each call: the text is encoded once into id
 * and mask tensors, the duration predictor's output divided by `speed` sizes a masked Gaussian
 * latent, the vector estimator refines that latent `totalStep` times, and the vocoder turns it
 * into samples. Inputs are copied into tensors that own their data, and every output is checked
 * for type and length before it is read. Loading creates the four sessions on separate threads
 * through the ORT-format cache while the Unicode indexer is read on the calling thread, and raises
 * the first failure only after every task has finished. Time spent inside session runs is added to
 * an atomic counter.
 */
#include "synthesis/text_to_speech.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/file_io.h"
#include "synthesis/ort_error.h"

namespace wendra {

namespace {

// A tensor that owns a copy of `values`.
template <typename T>
Ort::Value tensorFromCopy(const T* values, std::size_t count, const std::vector<std::int64_t>& shape) {
  // The tensor gets its own memory from ORT's default allocator, so the source may change
  // afterwards; the denoising loop overwrites `x` while the tensor copied from it is still alive.
  // Callers pass a shape whose element product equals `count`, since the copy is not bounded by
  // the tensor's size.
  return callOrt([&] {
    Ort::AllocatorWithDefaultOptions allocator;
    Ort::Value tensor = Ort::Value::CreateTensor<T>(allocator, shape.data(), shape.size());
    if (count > 0) std::copy(values, values + count, tensor.GetTensorMutableData<T>());
    return tensor;
  });
}

template <typename T>
Ort::Value tensorFromCopy(const std::vector<T>& values, const std::vector<std::int64_t>& shape) {
  return tensorFromCopy(values.data(), values.size(), shape);
}

// Runs `session` on named inputs (borrowed, never copied) and returns the one requested output.
template <std::size_t N>
Ort::Value runSession(Ort::Session& session, const std::array<const char*, N>& names,
                      const std::array<const OrtValue*, N>& inputs, const char* outputName,
                      const RunCancellation* cancellation) {
  // A request cancelled before this point does not start a run at all.
  if (cancellation) cancellation->throwIfCancelled();
  const OrtRunOptions* runOptions =
      cancellation ? static_cast<const OrtRunOptions*>(cancellation->runOptions()) : nullptr;
  try {
    return callOrt([&] {
      OrtValue* output = nullptr;
      // The C API takes the inputs as raw OrtValue pointers, so they are used in place; ORT
      // allocates the single output, and the returned Ort::Value takes ownership of it.
      Ort::ThrowOnError(
          Ort::GetApi().Run(session, runOptions, names.data(), inputs.data(), N, &outputName, 1, &output));
      return Ort::Value(output);
    });
  } catch (const Error&) {
    // A run ended by the terminate flag fails like any other; the flag says why.
    if (cancellation) cancellation->throwIfCancelled();
    // Without a cancellation, or when it was not cancelled, the original ORT error propagates
    // unchanged.
    throw;
  }
}

// The float data of an output tensor, checked to hold at least `needed` values.
struct FloatView {
  // Points into the tensor's own buffer, so it is valid only while that Ort::Value lives.
  const float* data;
  std::size_t count;
};
FloatView floatsOf(const Ort::Value& value, const char* outputName, std::size_t needed) {
  FloatView view = callOrt([&] {
    auto info = value.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      throw synthesisError(SynthesisErrorCode::shortModelOutput,
                           std::string("The model output \"") + outputName + "\" does not hold 32-bit floats.");
    }
    return FloatView{value.GetTensorData<float>(), info.GetElementCount()};
  });
  // A `needed` of 0 accepts any count; the vocoder output is checked separately by the caller.
  if (view.count < needed) {
    throw synthesisError(SynthesisErrorCode::shortModelOutput,
                         std::string("The model output \"") + outputName + "\" has " + std::to_string(view.count) +
                             " values; at least " + std::to_string(needed) + " are needed.");
  }
  return view;
}

// One set of options for all four sessions: ONNX Runtime's defaults unless `tuning` says otherwise.
Ort::SessionOptions sessionOptions(const SessionTuning& tuning) {
  Ort::SessionOptions options;
  // With the shared pool, the thread count and spinning settings are never applied; the pool's own
  // setup decides them.
  if (tuning.sharedThreadPool) {
    options.DisablePerSessionThreads();
    return options;
  }
  if (tuning.intraOpThreads > 0) {
    // Setting one inter-op thread keeps independent graph nodes from running in parallel on a
    // separate pool.
    options.SetIntraOpNumThreads(tuning.intraOpThreads);
    options.SetInterOpNumThreads(1);
  }
  if (!tuning.allowSpinning) {
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    options.AddConfigEntry("session.inter_op.allow_spinning", "0");
  }
  return options;
}

}  // namespace

// A NaN or infinite product fails the negated `<=` test, so it is refused rather than converted; a
// duration of 2.5 s at 44100 Hz gives 110250 samples. The duration check comes first, so a
// negative duration reports invalidDuration and not audioTooLong.
std::int64_t audioLengthOf(float durationSeconds, std::int64_t sampleRate) {
  float samples = durationSeconds * static_cast<float>(sampleRate);
  if (!std::isfinite(durationSeconds) || durationSeconds < 0.0f) {
    throw synthesisError(SynthesisErrorCode::invalidDuration, "The model predicted an invalid speech duration (" +
                                                                  std::to_string(durationSeconds) + " seconds).");
  }
  if (!(samples <= static_cast<float>(kMaxChunkAudioSamples))) {
    throw synthesisError(SynthesisErrorCode::audioTooLong,
                         "The predicted speech of " + std::to_string(durationSeconds) +
                             " seconds is longer than one part of a text may be. Try a faster speed.");
  }
  return static_cast<std::int64_t>(samples);
}

NoisyLatent sampleNoisyLatent(const std::vector<float>& duration, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim) {
  // Each call makes its own source, so concurrent infer calls share no random state.
  OsRandomSource source;
  return sampleNoisyLatent(duration, sampleRate, baseChunkSize, chunkCompress, latentDim, source);
}

NoisyLatent sampleNoisyLatent(const std::vector<float>& duration, std::int64_t sampleRate, std::int64_t baseChunkSize,
                              std::int64_t chunkCompress, std::int64_t latentDim, UniformSource& source) {
  if (duration.empty()) {
    throw synthesisError(SynthesisErrorCode::invalidDuration, "The model predicted no speech duration.");
  }
  // This check comes before any division by samplesPerFrame and before any product of these
  // values.
  if (sampleRate <= 0 || baseChunkSize <= 0 || chunkCompress <= 0 || latentDim <= 0) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "The latent dimensions must be positive.");
  }
  std::vector<std::int64_t> audioLengths;
  audioLengths.reserve(duration.size());
  std::int64_t longest = 0;
  // Every duration is converted and bounded before anything is allocated; the longest one sets the
  // frame count shared by the whole batch.
  for (float seconds : duration) {
    audioLengths.push_back(audioLengthOf(seconds, sampleRate));
    longest = std::max(longest, audioLengths.back());
  }

  // Every product is checked before it sizes anything: the configuration's numbers come from a file.
  std::int64_t samplesPerFrame = 0;
  NoisyLatent result;
  result.batch = static_cast<std::int64_t>(duration.size());
  std::int64_t latentValues = 0;
  if (__builtin_mul_overflow(baseChunkSize, chunkCompress, &samplesPerFrame) ||
      __builtin_mul_overflow(latentDim, chunkCompress, &result.channels)) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "The latent dimensions are too large.");
  }
  // Ceiling division: with 110250 samples, baseChunkSize 512 and chunkCompress 6, samplesPerFrame
  // is 3072, and 110250 / 3072 is 35 with a remainder of 2730, giving 36 frames.
  result.frames = longest / samplesPerFrame + (longest % samplesPerFrame != 0 ? 1 : 0);
  // B × C × F is checked for overflow one product at a time and then bounded; all-zero durations
  // give 0 frames and an empty latent.
  if (__builtin_mul_overflow(result.batch, result.channels, &latentValues) ||
      __builtin_mul_overflow(latentValues, result.frames, &latentValues) || latentValues > kMaxLatentValues) {
    throw synthesisError(SynthesisErrorCode::audioTooLong, "The predicted speech needs a latent of more than " +
                                                               std::to_string(kMaxLatentValues) +
                                                               " values. Try a faster speed.");
  }

  std::vector<std::int64_t> latentLengths;
  latentLengths.reserve(audioLengths.size());
  for (std::int64_t length : audioLengths) {
    // Each item's own frame count, rounded up the same way, gives the number of columns of its row
    // in the mask.
    latentLengths.push_back(length / samplesPerFrame + (length % samplesPerFrame != 0 ? 1 : 0));
  }
  result.latentMask = lengthToMask(latentLengths, result.frames);

  result.noisyLatent.resize(static_cast<std::size_t>(latentValues));
  float* element = result.noisyLatent.data();
  // The loop order b, c, t matches the row-major B × C × F layout. The mask is B × 1 × F, so one
  // row of F values serves all channels of an item. Each element takes two 24-bit draws in a fixed
  // order, so a predictable source gives the same latent every time, and the mask factor zeroes
  // the frames beyond the item's length.
  for (std::int64_t b = 0; b < result.batch; ++b) {
    const float* maskRow = result.latentMask.values.data() + b * result.frames;
    for (std::int64_t c = 0; c < result.channels; ++c) {
      for (std::int64_t t = 0; t < result.frames; ++t) {
        std::uint32_t k1 = source.nextUniform24();
        std::uint32_t k2 = source.nextUniform24();
        *element++ = boxMullerCosine(k1, k2) * maskRow[t];
      }
    }
  }
  return result;
}

template <std::size_t N>
Ort::Value TextToSpeech::run(Ort::Session& session, const std::array<const char*, N>& names,
                             const std::array<const OrtValue*, N>& inputs, const char* outputName,
                             const RunCancellation* cancellation) {
  auto started = std::chrono::steady_clock::now();
  Ort::Value output = runSession(session, names, inputs, outputName, cancellation);
  // The counter is atomic, so runs from concurrent infer calls add up without a lock.
  sessionRunNanoseconds_ += std::chrono::nanoseconds(std::chrono::steady_clock::now() - started).count();
  return output;
}

TextToSpeech::TextToSpeech(Config config, Ort::Session dpOrt, Ort::Session textEncOrt, Ort::Session vectorEstOrt,
                           Ort::Session vocoderOrt, UnicodeProcessor processor,
                           std::vector<std::shared_ptr<const MappedFile>> modelBytes)
    : cfgs(config),
      textProcessor(std::move(processor)),
      sampleRate(config.ae.sampleRate),
      modelBytes_(std::move(modelBytes)),
      dpOrt_(std::move(dpOrt)),
      textEncOrt_(std::move(textEncOrt)),
      vectorEstOrt_(std::move(vectorEstOrt)),
      vocoderOrt_(std::move(vocoderOrt)) {}

InferResult TextToSpeech::infer(const std::vector<std::string>& texts, const std::vector<std::string>& langs,
                                const Style& style, std::int64_t totalStep, float speed,
                                const RunCancellation* cancellation) {
  // Each text needs its language, and an empty batch could not size any tensor.
  if (texts.empty() || texts.size() != langs.size()) {
    throw synthesisError(SynthesisErrorCode::invalidArgument,
                         "The texts and language codes must be non-empty lists of equal length.");
  }
  if (totalStep < 0) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "The number of denoising steps must not be negative.");
  }
  const std::int64_t batch = static_cast<std::int64_t>(texts.size());

  // Built once, shared by every run that takes them.
  TextEncoding encoding = textProcessor.call(texts, langs);
  Ort::Value textIds = tensorFromCopy(encoding.textIds, {batch, encoding.length});
  Ort::Value textMask = tensorFromCopy(encoding.textMask.values, {batch, 1, encoding.length});

  Ort::Value durationTensor =
      run<3>(dpOrt_, {"text_ids", "style_dp", "text_mask"}, {textIds, style.dp, textMask}, "duration", cancellation);
  FloatView predicted = floatsOf(durationTensor, "duration", static_cast<std::size_t>(batch));
  InferResult result;
  result.duration.reserve(static_cast<std::size_t>(batch));
  // With `speed` 2, a predicted duration of 4 s becomes 2 s; a `speed` of 0 turns the value into
  // an infinity or NaN, which sampleNoisyLatent then refuses as invalidDuration.
  for (std::int64_t b = 0; b < batch; ++b) result.duration.push_back(predicted.data[b] / speed);

  // The embedding stays in the tensor the encoder returned.
  Ort::Value textEmb = run<3>(textEncOrt_, {"text_ids", "style_ttl", "text_mask"}, {textIds, style.ttl, textMask},
                              "text_emb", cancellation);

  NoisyLatent latent = sampleNoisyLatent(result.duration, sampleRate, cfgs.ae.baseChunkSize,
                                         cfgs.ttl.chunkCompressFactor, cfgs.ttl.latentDim);
  std::vector<float>& x = latent.noisyLatent;
  const std::vector<std::int64_t> latentShape{batch, latent.channels, latent.frames};
  const std::vector<std::int64_t> maskShape{batch, 1, latent.frames};

  const std::vector<float> totalSteps(static_cast<std::size_t>(batch), static_cast<float>(totalStep));
  Ort::Value totalStepTensor = tensorFromCopy(totalSteps, {batch});
  std::vector<float> currentSteps(static_cast<std::size_t>(batch));
  // With `totalStep` 0 the loop is skipped and the vocoder receives the unrefined noise.
  for (std::int64_t step = 0; step < totalStep; ++step) {
    std::fill(currentSteps.begin(), currentSteps.end(), static_cast<float>(step));
    Ort::Value currentStepTensor = tensorFromCopy(currentSteps, {batch});
    // The latent is copied into a fresh tensor each step because the step's output is copied back
    // into `x` below; the mask is copied each step as well.
    Ort::Value noisyLatent = tensorFromCopy(x, latentShape);
    Ort::Value latentMask = tensorFromCopy(latent.latentMask.values, maskShape);
    Ort::Value denoised =
        run<7>(vectorEstOrt_,
               {"noisy_latent", "text_emb", "style_ttl", "latent_mask", "text_mask", "current_step", "total_step"},
               {noisyLatent, textEmb, style.ttl, latentMask, textMask, currentStepTensor, totalStepTensor},
               "denoised_latent", cancellation);
    // Only the first x.size() values are taken; any further values in the output are ignored.
    FloatView next = floatsOf(denoised, "denoised_latent", x.size());
    std::copy(next.data, next.data + x.size(), x.begin());
  }

  Ort::Value finalLatent = tensorFromCopy(x, latentShape);
  Ort::Value wav = run<1>(vocoderOrt_, {"latent"}, {finalLatent}, "wav_tts", cancellation);
  FloatView samples = floatsOf(wav, "wav_tts", 0);
  // The samples are returned as one flat vector, so the count has to split evenly into one row per
  // text.
  if (samples.count % static_cast<std::size_t>(batch) != 0) {
    throw synthesisError(SynthesisErrorCode::shortModelOutput,
                         "The vocoder output of " + std::to_string(samples.count) + " values does not split into " +
                             std::to_string(batch) + " equal rows.");
  }
  // The samples are copied out before `wav` is destroyed, since `samples` points into its buffer.
  result.wav.assign(samples.data, samples.data + samples.count);
  return result;
}

std::unique_ptr<TextToSpeech> loadTextToSpeech(const std::string& onnxDir, bool useGpu, Ort::Env& env,
                                               const SessionTuning& tuning, std::FILE* loaderOutput) {
  if (useGpu)
    throw Error("TTS", 1, "GPU mode is not supported yet", "TTSError(code: 1, \"GPU mode is not supported yet\")");
  if (loaderOutput) {
    std::fputs("Using CPU for inference\n\n", loaderOutput);
    std::fflush(loaderOutput);
  }

  // The config and the graph files are checked before any thread starts, so these errors arrive
  // without any session having been created.
  Config cfgs = loadConfig(onnxDir + "/tts.json");
  constexpr std::array<const char*, 4> kGraphs{"/duration_predictor.onnx", "/text_encoder.onnx",
                                               "/vector_estimator.onnx", "/vocoder.onnx"};
  for (const char* graph : kGraphs) checkRegularFile(onnxDir + graph, kMaxGraphFileBytes);
  const Ort::SessionOptions options = callOrt([&] { return sessionOptions(tuning); });

  // Creating a session is mostly single-threaded graph loading and optimization, and the four are
  // independent, so they are made at once. Every one is waited for before an error is raised:
  // none outlives a failed load.
  std::array<std::future<CachedSession>, kGraphs.size()> pending;
  for (std::size_t i = 0; i < kGraphs.size(); ++i) {
    // The lambda captures `env`, `options` and `tuning` by reference; this holds because every
    // future is waited for below, even on failure. The path is captured by value because `i`
    // changes.
    pending[i] = std::async(std::launch::async, [&env, &options, &tuning, path = onnxDir + kGraphs[i]] {
      return openCachedSession(env, path, options, tuning.cacheDir);
    });
  }
  std::optional<UnicodeProcessor> textProcessor;
  std::exception_ptr indexerFailure;
  try {
    // The indexer is read while the sessions are being created, and its failure is held until all
    // four sessions have finished.
    textProcessor.emplace(onnxDir + "/unicode_indexer.json");
  } catch (...) {
    indexerFailure = std::current_exception();
  }

  std::array<std::optional<CachedSession>, kGraphs.size()> sessions;
  std::exception_ptr firstFailure;
  // Futures are waited for in graph order, so the error kept is the first in that order; an
  // indexer error is raised only when all four sessions succeeded.
  for (std::size_t i = 0; i < kGraphs.size(); ++i) {
    try {
      sessions[i].emplace(pending[i].get());
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (!firstFailure) firstFailure = indexerFailure;
  // Sessions already made are destroyed here with `sessions` as the exception leaves the function.
  if (firstFailure) std::rethrow_exception(firstFailure);

  std::vector<std::shared_ptr<const MappedFile>> modelBytes;
  for (auto& opened : sessions) {
    // Only sessions made from the cache carry mapped bytes, so the size of this vector is what
    // sessionsFromCache reports.
    if (opened->modelBytes) modelBytes.push_back(opened->modelBytes);
  }
  return std::make_unique<TextToSpeech>(cfgs, std::move(sessions[0]->session), std::move(sessions[1]->session),
                                        std::move(sessions[2]->session), std::move(sessions[3]->session),
                                        std::move(*textProcessor), std::move(modelBytes));
}

}  // namespace wendra
