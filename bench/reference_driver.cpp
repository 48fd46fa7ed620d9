// The yardstick for the pipeline's overhead: the same four ONNX Runtime sessions run on the same
// tensors with nothing around them. No engine thread, no event loop, no cancellation checks, a
// plain (non-cryptographic) noise generator; the text goes through the same normalization,
// encoding and chunking so that the models see exactly what `wendra speak` gives them.
//
//   wendra_reference_driver MODELS_DIR VOICE STEPS SPEED OUT.wav TEXT
//
// Not a product: it skips every check the application makes.

#include <onnxruntime_cxx_api.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/chunker.h"
#include "core/config.h"
#include "core/speak_rules.h"
#include "core/wav_writer.h"
#include "synthesis/unicode_processor.h"
#include "synthesis/voice_style.h"

namespace {

using namespace wendra;

Ort::Value floatTensor(std::vector<float>& values, const std::vector<std::int64_t>& shape,
                       const Ort::MemoryInfo& memory) {
  // The tensor uses the vector's buffer without copying it, so the vector must outlive the tensor
  // and must not reallocate.
  return Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape.data(), shape.size());
}

template <std::size_t N>
Ort::Value run(Ort::Session& session, const std::array<const char*, N>& names,
               const std::array<const OrtValue*, N>& inputs, const char* output) {
  OrtValue* result = nullptr;
  // Runs N named inputs to one named output through the C API; the returned Ort::Value takes
  // ownership of the result.
  Ort::ThrowOnError(Ort::GetApi().Run(session, nullptr, names.data(), inputs.data(), N, &output, 1, &result));
  return Ort::Value(result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s MODELS_DIR VOICE STEPS SPEED OUT.wav TEXT\n", argv[0]);
    return 2;
  }
  const std::string onnx = std::string(argv[1]) + "/onnx";
  const std::string voice = std::string(argv[1]) + "/voice_styles/" + argv[2] + ".json";
  const int steps = std::stoi(argv[3]);
  const float speed = std::stof(argv[4]);

  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "reference");
  Ort::SessionOptions options;
  // Sessions use default options, with no threading or caching setup, to give a bare baseline.
  Ort::Session dp(env, (onnx + "/duration_predictor.onnx").c_str(), options);
  Ort::Session encoder(env, (onnx + "/text_encoder.onnx").c_str(), options);
  Ort::Session estimator(env, (onnx + "/vector_estimator.onnx").c_str(), options);
  Ort::Session vocoder(env, (onnx + "/vocoder.onnx").c_str(), options);
  const Config config = loadConfig(onnx + "/tts.json");
  const UnicodeProcessor processor(onnx + "/unicode_indexer.json");
  const Style style = loadVoiceStyle({voice}, false);
  const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // A fixed seed gives the same noise on every run, so outputs can be compared.
  std::mt19937 random(1234);
  std::normal_distribution<float> normal;

  const std::int64_t rate = config.ae.sampleRate;
  // Samples per latent frame and channels per frame. With 512 and 6 a frame is 3072 samples; with
  // 24 and 6 it has 144 channels.
  const std::int64_t frameSamples = config.ae.baseChunkSize * config.ttl.chunkCompressFactor;
  const std::int64_t channels = config.ttl.latentDim * config.ttl.chunkCompressFactor;
  std::vector<float> audio;
  const std::vector<std::string> chunks = chunkText(trimForSpeaking(argv[6]), maxChunkLength("en"));
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    // Each chunk is encoded alone, as a batch of one, which is why every shape starts with 1.
    TextEncoding text = processor.call({chunks[c]}, {"en"});
    const std::vector<std::int64_t> idsShape{1, text.length}, maskShape{1, 1, text.length};
    Ort::Value ids = Ort::Value::CreateTensor<std::int64_t>(memory, text.textIds.data(), text.textIds.size(),
                                                            idsShape.data(), idsShape.size());
    Ort::Value mask = floatTensor(text.textMask.values, maskShape, memory);

    Ort::Value durationOut = run<3>(dp, {"text_ids", "style_dp", "text_mask"}, {ids, style.dp, mask}, "duration");
    // The predicted duration is scaled by speed: 3.0 s at speed 1.5 becomes 2.0 s.
    const float seconds = durationOut.GetTensorData<float>()[0] / speed;
    Ort::Value embedding = run<3>(encoder, {"text_ids", "style_ttl", "text_mask"}, {ids, style.ttl, mask}, "text_emb");

    const std::int64_t samples = static_cast<std::int64_t>(seconds * static_cast<float>(rate));
    // Rounds up to whole frames: 2.0 s at 44100 Hz is 88,200 samples, which is 28.7 frames of 3072
    // and so 29.
    const std::int64_t frames = (samples + frameSamples - 1) / frameSamples;
    std::vector<float> latent(static_cast<std::size_t>(channels * frames));
    for (float& value : latent) value = normal(random);
    std::vector<float> latentMask(static_cast<std::size_t>(frames), 1.0f);
    // The step tensors are one-element vectors. current is overwritten each step and wrapped
    // again.
    std::vector<float> total{static_cast<float>(steps)}, current{0.0f};
    const std::vector<std::int64_t> latentShape{1, channels, frames}, latentMaskShape{1, 1, frames}, stepShape{1};
    Ort::Value totalTensor = floatTensor(total, stepShape, memory);
    Ort::Value latentMaskTensor = floatTensor(latentMask, latentMaskShape, memory);
    for (int step = 0; step < steps; ++step) {
      current[0] = static_cast<float>(step);
      Ort::Value currentTensor = floatTensor(current, stepShape, memory);
      // Built again each step so the estimator reads the latent as it was left by the previous
      // step's copy.
      Ort::Value latentTensor = floatTensor(latent, latentShape, memory);
      Ort::Value next = run<7>(
          estimator,
          {"noisy_latent", "text_emb", "style_ttl", "latent_mask", "text_mask", "current_step", "total_step"},
          {latentTensor, embedding, style.ttl, latentMaskTensor, mask, currentTensor, totalTensor}, "denoised_latent");
      const float* values = next.GetTensorData<float>();
      // The denoised output replaces the latent in place, so this assumes the output has the same
      // element count.
      std::copy(values, values + latent.size(), latent.begin());
    }
    Ort::Value latentTensor = floatTensor(latent, latentShape, memory);
    Ort::Value wav = run<1>(vocoder, {"latent"}, {latentTensor}, "wav_tts");
    const float* wavData = wav.GetTensorData<float>();
    const std::size_t count =
        std::min<std::size_t>(wav.GetTensorTypeAndShapeInfo().GetElementCount(), static_cast<std::size_t>(samples));
    // A silent pause goes between chunks, never before the first.
    if (c > 0) audio.insert(audio.end(), static_cast<std::size_t>(pauseSampleCount(rate)), 0.0f);
    audio.insert(audio.end(), wavData, wavData + count);
  }
  writeWavFile(argv[5], audio, rate);
  return 0;
}
