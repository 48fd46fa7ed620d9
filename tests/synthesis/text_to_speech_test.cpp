// The pipeline on the generated fixture model: 8000 Hz, 128 samples per latent frame, 8 latent
// channels; voice F1 speaks 0.05 s per normalized character; after the last denoising step every
// frame holds the target whose vocoder amplitude is 0.28125 on a 440 Hz tone.

#include "synthesis/text_to_speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using test::fixtureOnnxDir;
using test::fixtureVoicePath;

constexpr float kTargetAmplitude = 0.28125f;
constexpr int kFrameSamples = 128;

// A 440 Hz sine sampled at the fixture's 8000 Hz; each expected sample is this value times the
// vocoder amplitude.
float tone(std::size_t sampleIndex) {
  return std::sin(2.0f * static_cast<float>(M_PI) * 440.0f * static_cast<float>(sampleIndex) / 8000.0f);
}

class TextToSpeechTest : public testing::Test {
 protected:
  // The model, environment and styles are loaded once and shared by every test in the suite;
  // release() hands the loader's ownership to the raw pointer deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    env_ = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "test");
    // Stdout is captured only around the load, so the loader's own output can be checked exactly
    // later.
    testing::internal::CaptureStdout();
    tts_ = loadTextToSpeech(fixtureOnnxDir(), false, *env_).release();
    loaderOutput_ = new std::string(testing::internal::GetCapturedStdout());
    f1_ = new Style(loadVoiceStyle({fixtureVoicePath("F1")}, false));
    twoF1_ = new Style(loadVoiceStyle({fixtureVoicePath("F1"), fixtureVoicePath("F1")}, false));
  }
  static void TearDownTestSuite() {
    delete twoF1_;
    delete f1_;
    delete tts_;
    delete loaderOutput_;
    // The environment is deleted last, after the pipeline created from it.
    delete env_;
  }

  static Ort::Env* env_;
  static TextToSpeech* tts_;
  static std::string* loaderOutput_;
  static Style* f1_;
  static Style* twoF1_;
};
Ort::Env* TextToSpeechTest::env_ = nullptr;
TextToSpeech* TextToSpeechTest::tts_ = nullptr;
std::string* TextToSpeechTest::loaderOutput_ = nullptr;
Style* TextToSpeechTest::f1_ = nullptr;
Style* TextToSpeechTest::twoF1_ = nullptr;

TEST_F(TextToSpeechTest, LoaderPrintsItsOneLineAndReadsTheConfiguration) {
  EXPECT_EQ(*loaderOutput_, "Using CPU for inference\n\n");
  EXPECT_EQ(tts_->sampleRate, 8000);
  EXPECT_EQ(tts_->cfgs.ae.baseChunkSize, 64);
  EXPECT_EQ(tts_->cfgs.ttl.chunkCompressFactor, 2);
}

TEST_F(TextToSpeechTest, SpeaksTheTextForItsPredictedDuration) {
  // "<en>Hello.</en>" is 15 characters: 0.75 s, 6000 samples, 47 frames of 128.
  InferResult result = tts_->infer({"Hello"}, {"en"}, *f1_, 8, 1.0f);
  ASSERT_EQ(result.duration.size(), 1u);
  EXPECT_NEAR(result.duration[0], 0.75f, 1e-5f);
  ASSERT_EQ(result.wav.size(), 47u * kFrameSamples);
  // Samples 6000 and 6015 lie past the predicted duration but still carry the tone, because every
  // frame of the row holds the target.
  for (std::size_t j : {1u, 5u, 333u, 6000u, 6015u}) {
    EXPECT_NEAR(result.wav[j], kTargetAmplitude * tone(j), 1e-4f) << "sample " << j;
  }
}

TEST_F(TextToSpeechTest, SpeedDividesTheDurationAndTheLatentLength) {
  InferResult normal = tts_->infer({"Hello"}, {"en"}, *f1_, 2, 1.0f);
  // At speed 2 the 3000 samples need 23.4 frames, rounded up to 24; at 0.5 the 12000 samples need
  // 93.75, rounded up to 94.
  InferResult fast = tts_->infer({"Hello"}, {"en"}, *f1_, 2, 2.0f);
  InferResult slow = tts_->infer({"Hello"}, {"en"}, *f1_, 2, 0.5f);
  EXPECT_NEAR(fast.duration[0], 0.375f, 1e-5f);  // the divided duration is returned
  EXPECT_NEAR(slow.duration[0], 1.5f, 1e-5f);
  EXPECT_EQ(normal.wav.size(), 47u * kFrameSamples);  // 6000 samples
  EXPECT_EQ(fast.wav.size(), 24u * kFrameSamples);    // 3000 samples
  EXPECT_EQ(slow.wav.size(), 94u * kFrameSamples);    // 12000 samples
}

TEST_F(TextToSpeechTest, ZeroStepsHandTheMaskedNoiseToTheVocoder) {
  InferResult first = tts_->infer({"Hello"}, {"en"}, *f1_, 0, 1.0f);
  InferResult second = tts_->infer({"Hello"}, {"en"}, *f1_, 0, 1.0f);
  ASSERT_EQ(first.wav.size(), second.wav.size());
  // With zero steps the vocoder receives the masked noise itself, so two calls differ.
  EXPECT_NE(first.wav, second.wav);  // fresh noise every call
  // Noise, not the denoised target: the per-frame amplitude varies around zero.
  float frameAmplitude0 = first.wav[1] / tone(1);
  // Dividing by the tone gives each frame's amplitude; the two frames differ, which a constant
  // target could not produce.
  float frameAmplitude1 = first.wav[kFrameSamples + 1] / tone(kFrameSamples + 1);
  EXPECT_NE(frameAmplitude0, frameAmplitude1);
  EXPECT_GT(std::fabs(frameAmplitude0 - kTargetAmplitude), 1e-3f);
}

TEST_F(TextToSpeechTest, BatchRowsAreMaskedToTheirOwnLength) {
  // "<en>Hi.</en>" (12 characters, 0.6 s, 4800 samples, 38 frames) beside
  // "<en>Hello there.</en>" (21 characters, 1.05 s, 8400 samples, 66 frames).
  InferResult result = tts_->infer({"Hi", "Hello there"}, {"en", "en"}, *twoF1_, 4, 1.0f);
  ASSERT_EQ(result.duration.size(), 2u);
  EXPECT_NEAR(result.duration[0], 0.6f, 1e-5f);
  EXPECT_NEAR(result.duration[1], 1.05f, 1e-5f);
  // Every row is as wide as the longest: 66 frames; row 0's 4800 samples fill 37.5 frames, rounded
  // up to 38, and the rest is zero.
  const std::size_t row = 66u * kFrameSamples;
  ASSERT_EQ(result.wav.size(), 2 * row);
  for (std::size_t j : {1u, 38u * kFrameSamples - 1}) {
    EXPECT_NEAR(result.wav[j], kTargetAmplitude * tone(j), 1e-4f) << "row 0, sample " << j;
  }
  for (std::size_t j = 38u * kFrameSamples; j < row; ++j) ASSERT_EQ(result.wav[j], 0.0f) << "row 0, sample " << j;
  // Row 1 begins at offset row; its sample 8000 lies inside its 8400 valid samples.
  EXPECT_NEAR(result.wav[row + 8000], kTargetAmplitude * tone(8000), 1e-4f);
}

TEST_F(TextToSpeechTest, InvalidRequestsFailWithoutAResult) {
  struct Case {
    const char* name;
    std::vector<std::string> texts, langs;
    std::int64_t steps;
    float speed;
    SynthesisErrorCode code;
  } cases[] = {
      {"unknown language", {"Hello"}, {"xx"}, 2, 1.0f, SynthesisErrorCode::invalidLanguage},
      {"negative speed", {"Hello"}, {"en"}, 2, -1.0f, SynthesisErrorCode::invalidDuration},
      {"zero speed", {"Hello"}, {"en"}, 2, 0.0f, SynthesisErrorCode::invalidDuration},
      {"negative steps", {"Hello"}, {"en"}, -1, 1.0f, SynthesisErrorCode::invalidArgument},
      {"no texts", {}, {}, 2, 1.0f, SynthesisErrorCode::invalidArgument},
      {"uneven lists", {"a", "b"}, {"en"}, 2, 1.0f, SynthesisErrorCode::invalidArgument},
      // "<en>Hello.</en>" at a hundred-thousandth of the speed: 75 000 s, beyond one chunk's audio.
      {"speed near zero", {"Hello"}, {"en"}, 2, 0.00001f, SynthesisErrorCode::audioTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      tts_->infer(c.texts, c.langs, *f1_, c.steps, c.speed);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "App.SynthesisError");
      EXPECT_EQ(error.code(), static_cast<long long>(c.code));
    }
  }
}

TEST_F(TextToSpeechTest, ACancellationEndsTheCallAtItsNextStep) {
  // Already cancelled: nothing runs. Cancelled from another thread during ten million steps
  // (minutes of work): the call ends at once. Both end with the `stopped` error.
  for (bool beforehand : {true, false}) {
    SCOPED_TRACE(beforehand ? "cancelled beforehand" : "cancelled while running");
    RunCancellation cancellation;
    if (beforehand) cancellation.cancel();
    // The canceller thread starts in both cases, so it is joined in both.
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancellation.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
      tts_->infer({"Hello"}, {"en"}, *f1_, 10000000, 1.0f, &cancellation);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "App.SynthesisError");
      EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::stopped)) << error.description();
    }
    // Five seconds is far below the minutes the ten million steps would take, so an early end is
    // shown.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    canceller.join();
  }
  // A cancellation never used stays out of the way.
  RunCancellation unused;
  // Two steps with no cancel yield the normal 47 × 128 = 6016 samples.
  EXPECT_EQ(tts_->infer({"Hello"}, {"en"}, *f1_, 2, 1.0f, &unused).wav.size(), 6016u);
}

// The GPU flag fails with domain TTS, code 1, and empty stdout, so nothing, not even the loader's
// line, is printed first.
TEST(LoadTextToSpeechTest, RefusesGpuBeforeDoingAnything) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test");
  testing::internal::CaptureStdout();
  try {
    loadTextToSpeech(fixtureOnnxDir(), true, env);
    ADD_FAILURE() << "loaded";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "TTS");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.description(), "GPU mode is not supported yet");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Each case copies the fixture into a fresh folder and breaks one file; the error domain shows
// which layer rejected it: file access, JSON decoding or ONNX Runtime.
TEST(LoadTextToSpeechTest, BrokenModelDirectoriesFailWithTheUnderlyingError) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test");
  struct Case {
    const char* file;  // replaced, or removed when content is null
    const char* content;
    const char* domain;
  } cases[] = {
      {"tts.json", nullptr, "POSIX"},
      {"tts.json", "{\"ae\": {\"sample_rate\": 8000}}", "App.DecodingError"},
      {"vocoder.onnx", nullptr, "POSIX"},  // checked before ONNX Runtime opens it
      {"text_encoder.onnx", "not a model", "ONNXRuntime"},
      {"unicode_indexer.json", "[1, 2, \"x\"]", "App.DecodingError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    std::filesystem::copy(fixtureOnnxDir(), dir.path());
    if (c.content) {
      dir.write(c.file, c.content);
    } else {
      std::filesystem::remove(dir.path() / c.file);
    }
    testing::internal::CaptureStdout();
    try {
      loadTextToSpeech(dir.path().string(), false, env);
      ADD_FAILURE() << "loaded";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), c.domain) << error.description();
      EXPECT_FALSE(error.description().empty());
    }
    // Capture is ended on every iteration, thrown or not, so the next case can start a new one.
    testing::internal::GetCapturedStdout();
  }
}

}  // namespace
}  // namespace wendra
