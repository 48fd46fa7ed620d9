// The generated fixture model set, run through the real ONNX Runtime: its files parse to the
// documented values and its four graphs compute the documented formulas. Other tests predict
// synthesis results from this behaviour, so a drift in the generator shows up here first.

#include <onnxruntime_cxx_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace wendra {
namespace {

using test::fixtureOnnxDir;
using test::fixtureVoicePath;

// Values from the fixture's tts.json, checked in the first test; the graph tests build their
// tensors and expected results from them.
constexpr int kSampleRate = 8000;
constexpr int kFrameSamples = 128;  // base_chunk_size 64 × chunk_compress_factor 2
constexpr int kChannels = 8;        // latent_dim 4 × chunk_compress_factor 2
constexpr double kPi = 3.14159265358979323846;

nlohmann::json readJson(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return nlohmann::json::parse(in);
}

// One named float or int64 input; owns its buffer for as long as the tensor is used.
struct Input {
  std::string name;
  std::vector<int64_t> shape;
  // Only one of floats and ints is filled. run() picks the tensor type by whether ints is empty,
  // so an int64 input needs at least one value.
  std::vector<float> floats;
  std::vector<int64_t> ints;
};

Input floatInput(std::string name, std::vector<int64_t> shape, std::vector<float> values) {
  return {std::move(name), std::move(shape), std::move(values), {}};
}

Input intInput(std::string name, std::vector<int64_t> shape, std::vector<int64_t> values) {
  return {std::move(name), std::move(shape), {}, std::move(values)};
}

class FixtureModelsTest : public ::testing::Test {
 protected:
  // Each call loads a fresh session, so runs share no graph state.
  Ort::Session open(const std::string& file) {
    return Ort::Session(env_, (fixtureOnnxDir() + "/" + file).c_str(), Ort::SessionOptions{});
  }

  // Runs `file` with `inputs`, requests `output` and returns its data and shape.
  std::pair<std::vector<float>, std::vector<int64_t>> run(const std::string& file, std::vector<Input>& inputs,
                                                          const std::string& output) {
    Ort::Session session = open(file);
    // The tensors are made over the Input vectors' own buffers, which is why inputs is taken by
    // non-const reference and must outlive Run.
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<Ort::Value> values;
    std::vector<const char*> names;
    for (Input& input : inputs) {
      names.push_back(input.name.c_str());
      if (input.ints.empty()) {
        values.push_back(Ort::Value::CreateTensor<float>(memory, input.floats.data(), input.floats.size(),
                                                         input.shape.data(), input.shape.size()));
      } else {
        values.push_back(Ort::Value::CreateTensor<int64_t>(memory, input.ints.data(), input.ints.size(),
                                                           input.shape.data(), input.shape.size()));
      }
    }
    // Only one output is requested, and its data is read as float.
    const char* outputName = output.c_str();
    std::vector<Ort::Value> outputs =
        session.Run(Ort::RunOptions{nullptr}, names.data(), values.data(), values.size(), &outputName, 1);
    Ort::TensorTypeAndShapeInfo info = outputs[0].GetTensorTypeAndShapeInfo();
    const float* data = outputs[0].GetTensorData<float>();
    return {std::vector<float>(data, data + info.GetElementCount()), info.GetShape()};
  }

  // One environment per test; every session that open() makes borrows it.
  Ort::Env env_{ORT_LOGGING_LEVEL_WARNING, "fixture_models_test"};
};

TEST_F(FixtureModelsTest, ConfigIndexerAndVoiceFilesHoldTheDocumentedValues) {
  nlohmann::json config = readJson(fixtureOnnxDir() + "/tts.json");
  EXPECT_EQ(config.at("ae").at("sample_rate"), kSampleRate);
  EXPECT_EQ(config.at("ae").at("base_chunk_size"), 64);
  EXPECT_EQ(config.at("ttl").at("chunk_compress_factor"), 2);
  EXPECT_EQ(config.at("ttl").at("latent_dim"), 4);
  EXPECT_GT(config.size(), 2u) << "extra keys exercise the reader's ignore rule";

  // Every code point below 0x3000 maps to itself plus one, except 0x7E, which maps to -5. The text
  // encoder test feeds -5 to show that such an id passes through.
  std::vector<int64_t> indexer = readJson(fixtureOnnxDir() + "/unicode_indexer.json").get<std::vector<int64_t>>();
  ASSERT_EQ(indexer.size(), 0x3000u);
  for (size_t v = 0; v < indexer.size(); ++v) {
    ASSERT_EQ(indexer[v], v == 0x7E ? -5 : static_cast<int64_t>(v) + 1) << "code point " << v;
  }

  const char* voices[] = {"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(voices[i]);
    nlohmann::json voice = readJson(fixtureVoicePath(voices[i]));
    const nlohmann::json& ttl = voice.at("style_ttl");
    const nlohmann::json& dp = voice.at("style_dp");
    EXPECT_EQ(ttl.at("dims"), nlohmann::json({1, 4, 8}));
    EXPECT_EQ(dp.at("dims"), nlohmann::json({1, 2, 4}));
    EXPECT_TRUE(ttl.at("type").is_string());
    EXPECT_TRUE(dp.at("type").is_string());
    auto ttlData = ttl.at("data").get<std::vector<std::vector<std::vector<float>>>>();
    auto dpData = dp.at("data").get<std::vector<std::vector<std::vector<float>>>>();
    ASSERT_EQ(ttlData.size(), 1u);
    ASSERT_EQ(ttlData[0].size(), 4u);
    ASSERT_EQ(dpData.size(), 1u);
    ASSERT_EQ(dpData[0].size(), 2u);
    // Voice i has style_ttl values of (i + 1) / 100 and style_dp values of i / 10. So F1 has 0.01
    // and 0, and M5, the tenth voice, has 0.1 and 0.9; the graph tests below use those two.
    for (const auto& row : ttlData[0]) EXPECT_EQ(row, std::vector<float>(8, static_cast<float>((i + 1) / 100.0)));
    for (const auto& row : dpData[0]) EXPECT_EQ(row, std::vector<float>(4, static_cast<float>(i / 10.0)));
  }
}

TEST_F(FixtureModelsTest, GraphsDeclareEveryPipelineInputEvenWhenUnused) {
  // Inputs, then outputs, in declared order. The comparison is exact, so an extra, missing or
  // reordered name fails.
  const std::vector<std::pair<std::string, std::vector<std::string>>> graphs = {
      {"duration_predictor.onnx", {"text_ids", "style_dp", "text_mask", "duration"}},
      {"text_encoder.onnx", {"text_ids", "style_ttl", "text_mask", "text_emb"}},
      {"vector_estimator.onnx",
       {"noisy_latent", "text_emb", "style_ttl", "latent_mask", "text_mask", "current_step", "total_step",
        "denoised_latent"}},
      {"vocoder.onnx", {"latent", "wav_tts"}},
  };
  Ort::AllocatorWithDefaultOptions allocator;
  for (const auto& [file, names] : graphs) {
    SCOPED_TRACE(file);
    Ort::Session session = open(file);
    std::vector<std::string> actual;
    for (size_t i = 0; i < session.GetInputCount(); ++i) {
      actual.push_back(session.GetInputNameAllocated(i, allocator).get());
    }
    for (size_t i = 0; i < session.GetOutputCount(); ++i) {
      actual.push_back(session.GetOutputNameAllocated(i, allocator).get());
    }
    EXPECT_EQ(actual, names);
  }
}

// Batch row 0 uses F1's styles, row 1 M5's; row 0 has six characters, row 1 three plus padding.
TEST_F(FixtureModelsTest, DurationPredictorGivesFiveHundredthsPerCharacterScaledByTheStyle) {
  // Row 1 of the [2, 2, 4] style starts at element 8, so it gets M5's 0.9 while row 0 keeps F1's
  // 0.
  std::vector<float> dp(2 * 2 * 4, 0.0f);
  std::fill(dp.begin() + 8, dp.end(), 0.9f);
  // Row 1's last three ids are 0 and masked out; only unmasked characters add to the duration.
  std::vector<Input> inputs = {
      intInput("text_ids", {2, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}),
      floatInput("style_dp", {2, 2, 4}, dp),
      floatInput("text_mask", {2, 1, 6}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}),
  };
  auto [duration, shape] = run("duration_predictor.onnx", inputs, "duration");
  EXPECT_EQ(shape, std::vector<int64_t>({2}));
  ASSERT_EQ(duration.size(), 2u);
  EXPECT_NEAR(duration[0], 0.3, 1e-6);    // F1: 6 × 0.05
  EXPECT_NEAR(duration[1], 0.285, 1e-6);  // M5: 3 × 0.05 × (1 + 0.9)
}

TEST_F(FixtureModelsTest, TextEncoderMasksIdsAndAddsTheStyleMean) {
  // Elements from 32 on form row 1 of [2, 4, 8] and get M5's 0.1; row 0 keeps F1's 0.01.
  std::vector<float> ttl(2 * 4 * 8, 0.01f);
  std::fill(ttl.begin() + 32, ttl.end(), 0.1f);
  std::vector<Input> inputs = {
      intInput("text_ids", {2, 4}, {60, -5, 127, 3, 7, 9, 0, 0}),
      floatInput("style_ttl", {2, 4, 8}, ttl),
      floatInput("text_mask", {2, 1, 4}, {1, 1, 1, 1, 1, 1, 0, 0}),
  };
  auto [emb, shape] = run("text_encoder.onnx", inputs, "text_emb");
  EXPECT_EQ(shape, std::vector<int64_t>({2, 1, 4}));
  // Each element is the id times its mask plus the row's style mean. Row 0 gives 60 + 0.01, while
  // row 1's two masked ids become 0 and still get 0.1.
  const std::vector<float> expected = {60.01f, -4.99f, 127.01f, 3.01f, 7.1f, 9.1f, 0.1f, 0.1f};
  ASSERT_EQ(emb.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(emb[i], expected[i], 1e-5) << "element " << i;
}

// Two rows of three frames; row 1's last frame is masked out, so its target there is 0.
TEST_F(FixtureModelsTest, VectorEstimatorMovesTowardTheTargetAndReachesItAtTheLastStep) {
  constexpr int kFrames = 3;
  const std::vector<float> mask = {1, 1, 1, 1, 1, 0};
  std::vector<float> noise(2 * kChannels * kFrames);
  // Multiplying sin(i) by 2 gives varied values within ±2, so a wrong index or step formula shows.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(static_cast<float>(i)) * 2.0f;
  auto target = [&](size_t i) {
    // Elements are laid out by batch, channel and frame. For i = 29, b = 1, c = 9 % 8 = 1 and t =
    // 2, whose mask entry is 0, so the target there is 0.
    size_t b = i / (kChannels * kFrames), c = i / kFrames % kChannels, t = i % kFrames;
    return mask[b * kFrames + t] * 0.5f * static_cast<float>(c + 1) / kChannels;
  };

  struct Step {
    float current;
    float total;
  };
  // Step 0 of 4 moves a quarter of the way. Step 3 of 4 and step 0 of 1 each leave a single step,
  // so the division is by 1 and the result is the target itself.
  for (Step step : {Step{0, 4}, Step{3, 4}, Step{0, 1}}) {
    SCOPED_TRACE(testing::Message() << "step " << step.current << " of " << step.total);
    // text_emb and style_ttl hold constants that the expected formula ignores, so any effect they
    // had on the output would fail the check.
    std::vector<Input> inputs = {
        floatInput("noisy_latent", {2, kChannels, kFrames}, noise),
        floatInput("text_emb", {2, 1, 5}, std::vector<float>(10, 42.0f)),
        floatInput("style_ttl", {2, 4, 8}, std::vector<float>(64, 0.5f)),
        floatInput("latent_mask", {2, 1, kFrames}, mask),
        floatInput("text_mask", {2, 1, 5}, std::vector<float>(10, 1.0f)),
        floatInput("current_step", {2}, {step.current, step.current}),
        floatInput("total_step", {2}, {step.total, step.total}),
    };
    auto [next, shape] = run("vector_estimator.onnx", inputs, "denoised_latent");
    EXPECT_EQ(shape, std::vector<int64_t>({2, kChannels, kFrames}));
    ASSERT_EQ(next.size(), noise.size());
    for (size_t i = 0; i < noise.size(); ++i) {
      float expected = noise[i] + (target(i) - noise[i]) / (step.total - step.current);
      ASSERT_NEAR(next[i], expected, 1e-6) << "element " << i;
      if (step.total - step.current == 1) {
        ASSERT_NEAR(next[i], target(i), 1e-6) << "element " << i;
      }
    }
  }
}

// Row 0 is the estimator's final latent for three unmasked frames (amplitude 0.28125 each);
// row 1 has a different amplitude per frame, including a negative one and silence.
TEST_F(FixtureModelsTest, VocoderPlaysA440HzToneScaledByTheChannelMeanOfEachFrame) {
  constexpr int kFrames = 3;
  std::vector<float> latent(2 * kChannels * kFrames);
  for (int c = 0; c < kChannels; ++c) {
    for (int t = 0; t < kFrames; ++t) {
      // Row 0 holds (c + 1) / 16, whose mean over the 8 channels is 36 / 128 = 0.28125. In row 1,
      // frame 0 holds c with mean 3.5, frame 1 holds -1 and frame 2 holds 0.
      latent[c * kFrames + t] = 0.5f * static_cast<float>(c + 1) / kChannels;
      latent[(kChannels + c) * kFrames + t] = t == 0 ? static_cast<float>(c) : t == 1 ? -1.0f : 0.0f;
    }
  }
  const float amplitude[2][kFrames] = {{0.28125f, 0.28125f, 0.28125f}, {3.5f, -1.0f, 0.0f}};

  std::vector<Input> inputs = {floatInput("latent", {2, kChannels, kFrames}, latent)};
  auto [wav, shape] = run("vocoder.onnx", inputs, "wav_tts");
  // Each latent frame becomes kFrameSamples = 128 samples, so three frames give 384 per row.
  EXPECT_EQ(shape, std::vector<int64_t>({2, kFrames * kFrameSamples}));
  ASSERT_EQ(wav.size(), 2u * kFrames * kFrameSamples);
  for (int b = 0; b < 2; ++b) {
    for (int j = 0; j < kFrames * kFrameSamples; ++j) {
      // The sine's phase runs over j across the whole row without restarting at frame edges. Only
      // the amplitude changes per frame, and a negative mean flips the tone's sign.
      double expected = amplitude[b][j / kFrameSamples] * std::sin(2 * kPi * 440 * j / kSampleRate);
      ASSERT_NEAR(wav[b * kFrames * kFrameSamples + j], expected, 1e-5) << "row " << b << " sample " << j;
    }
  }
}

}  // namespace
}  // namespace wendra
