// The generated demo model set (tools/generate_models.py, kind "demo"; docs/demo-voice.md): it
// must pass the download list's size rules like the real files, and through the real pipeline it
// must keep the promises that make it a usable stand-in voice: audible speech, female voices
// pitched above male ones, durations that follow the text and the speed, and denoising that
// leaves less residual noise with more steps.

#include <onnxruntime_cxx_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "synthesis/text_to_speech.h"
#include "synthesis/voice_style.h"

namespace wendra {
namespace {

const std::string kModelsDir = WENDRA_DEMO_MODELS;
constexpr int kSampleRate = 44100;
constexpr std::size_t kFrameSamples = 512 * 6;  // base_chunk_size × chunk_compress_factor

std::string voicePath(const std::string& voice) { return kModelsDir + "/voice_styles/" + voice + ".json"; }

double rms(const float* begin, const float* end) {
  double sum = 0.0;
  for (const float* x = begin; x != end; ++x) sum += double(*x) * *x;
  return end == begin ? 0.0 : std::sqrt(sum / double(end - begin));
}

// The speech of a single-text result: the vocoder output cut to the predicted duration, as the
// speech engine cuts it.
std::vector<float> speech(const InferResult& result) {
  std::size_t samples = std::min(result.wav.size(), static_cast<std::size_t>(result.duration.at(0) * kSampleRate));
  return {result.wav.begin(), result.wav.begin() + static_cast<std::ptrdiff_t>(samples)};
}

// Median fundamental frequency over the clearly voiced stretches: for each loud 2048-sample frame
// the lag (70–400 Hz) with the highest normalized correlation, kept when that correlation is high.
double medianPitchHz(const std::vector<float>& wav) {
  constexpr std::size_t kFrame = 2048;
  constexpr std::size_t kMinLag = kSampleRate / 400;
  constexpr std::size_t kMaxLag = kSampleRate / 70;
  std::vector<double> pitches;
  for (std::size_t start = 0; start + kFrame + kMaxLag <= wav.size(); start += kFrame) {
    const float* frame = wav.data() + start;
    if (rms(frame, frame + kFrame) < 0.05) continue;
    double best = 0.0;
    std::size_t bestLag = 0;
    for (std::size_t lag = kMinLag; lag <= kMaxLag; ++lag) {
      double cross = 0.0, lagged = 0.0, own = 0.0;
      for (std::size_t i = 0; i < kFrame; ++i) {
        cross += double(frame[i]) * frame[i + lag];
        lagged += double(frame[i + lag]) * frame[i + lag];
        own += double(frame[i]) * frame[i];
      }
      double correlation = cross / std::sqrt(own * lagged);
      if (correlation > best) best = correlation, bestLag = lag;
    }
    if (best > 0.6) pitches.push_back(double(kSampleRate) / double(bestLag));
  }
  if (pitches.empty()) return 0.0;
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}

TEST(DemoModelFilesTest, HaveTheSizesOfTheDownloadList) {
  struct File {
    const char* path;
    std::uintmax_t size;
  } exact[] = {
      {"onnx/duration_predictor.onnx", 3700147},
      {"onnx/text_encoder.onnx", 36416150},
      {"onnx/vector_estimator.onnx", 256534781},
      {"onnx/vocoder.onnx", 101424195},
      {"onnx/tts.json", 8253},
      {"onnx/unicode_indexer.json", 277676},
  };
  for (const File& file : exact) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(std::filesystem::file_size(kModelsDir + "/" + file.path), file.size);
  }
  for (const char* voice : {"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"}) {
    SCOPED_TRACE(voice);
    EXPECT_GT(std::filesystem::file_size(voicePath(voice)), 100000u);
  }
}

class DemoModelsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "demo_models_test");
    testing::internal::CaptureStdout();
    tts_ = loadTextToSpeech(kModelsDir + "/onnx", false, *env_).release();
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete tts_;
    delete env_;
  }

  static Style voice(const std::string& name) { return loadVoiceStyle({voicePath(name)}, false); }

  static Ort::Env* env_;
  static TextToSpeech* tts_;
};
Ort::Env* DemoModelsTest::env_ = nullptr;
TextToSpeech* DemoModelsTest::tts_ = nullptr;

TEST_F(DemoModelsTest, EveryVoiceSpeaksAtItsOwnPitch) {
  ASSERT_EQ(tts_->sampleRate, kSampleRate);
  double f1Pitch = 0.0, m1Pitch = 0.0;
  for (const char* name : {"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"}) {
    SCOPED_TRACE(name);
    std::vector<float> wav = speech(tts_->infer({"Hello world, how are you today?"}, {"en"}, voice(name), 8, 1.0f));
    ASSERT_GT(wav.size(), std::size_t{kSampleRate});
    EXPECT_TRUE(std::all_of(wav.begin(), wav.end(), [](float x) { return std::fabs(x) <= 1.0f; }));
    EXPECT_GT(rms(wav.data(), wav.data() + wav.size()), 0.08);
    double pitch = medianPitchHz(wav);
    if (name[0] == 'F') {
      EXPECT_GT(pitch, 170.0);
      EXPECT_LT(pitch, 300.0);
    } else {
      EXPECT_GT(pitch, 85.0);
      EXPECT_LT(pitch, 160.0);
    }
    if (name == std::string("F1")) f1Pitch = pitch;
    if (name == std::string("M1")) m1Pitch = pitch;
  }
  EXPECT_GT(f1Pitch, 1.6 * m1Pitch);
}

TEST_F(DemoModelsTest, DurationFollowsTheTextAndTheSpeed) {
  Style f1 = voice("F1");
  InferResult hello = tts_->infer({"Hello world."}, {"en"}, f1, 4, 1.0f);
  EXPECT_NEAR(hello.duration[0], 0.8f, 0.1f);
  // The language tags take no time: "<ko>…</ko>" and "<en>…</en>" differ only inside the tags.
  EXPECT_FLOAT_EQ(tts_->infer({"Hello world."}, {"ko"}, f1, 4, 1.0f).duration[0], hello.duration[0]);

  // Three times the text (and two more spaces) lasts about three times as long.
  InferResult longer = tts_->infer({"Hello world. Hello world. Hello world."}, {"en"}, f1, 4, 1.0f);
  EXPECT_NEAR(longer.duration[0] / hello.duration[0], 3.0, 0.15);
  EXPECT_NEAR(double(longer.wav.size()) / double(hello.wav.size()), 3.0, 0.3);

  InferResult fast = tts_->infer({"Hello world."}, {"en"}, f1, 4, 2.0f);
  EXPECT_FLOAT_EQ(fast.duration[0], hello.duration[0] / 2.0f);
  EXPECT_NEAR(double(fast.wav.size()), double(hello.wav.size()) / 2.0, double(kFrameSamples));
}

TEST_F(DemoModelsTest, MoreStepsLeaveLessNoiseInThePauses) {
  // Five full stops make a long pause whose target is silence, so whatever sounds in its last
  // 0.6 s is the noise that the denoising steps left behind.
  Style f1 = voice("F1");
  auto pauseLevel = [&](std::int64_t steps) {
    std::vector<float> wav = speech(tts_->infer({"Hi....."}, {"en"}, f1, steps, 1.0f));
    const std::size_t tail = kSampleRate * 6 / 10;
    return rms(wav.data() + wav.size() - tail, wav.data() + wav.size());
  };
  double none = pauseLevel(0), four = pauseLevel(4), eight = pauseLevel(8);
  EXPECT_GT(none, 4.0 * four);
  EXPECT_GT(four, 6.0 * eight);
  EXPECT_LT(eight, 0.005);
}

TEST_F(DemoModelsTest, BatchRowsKeepTheirOwnDurationAndEndInSilence) {
  Style both = loadVoiceStyle({voicePath("F1"), voicePath("M1")}, false);
  InferResult batch = tts_->infer({"Hi.", "Hello there, how are you?"}, {"en", "en"}, both, 4, 1.0f);
  ASSERT_EQ(batch.duration.size(), 2u);
  EXPECT_FLOAT_EQ(batch.duration[0], tts_->infer({"Hi."}, {"en"}, voice("F1"), 4, 1.0f).duration[0]);
  EXPECT_FLOAT_EQ(batch.duration[1],
                  tts_->infer({"Hello there, how are you?"}, {"en"}, voice("M1"), 4, 1.0f).duration[0]);

  const std::size_t row = batch.wav.size() / 2;
  const std::size_t ownFrames =
      (static_cast<std::size_t>(batch.duration[0] * kSampleRate) + kFrameSamples - 1) / kFrameSamples;
  ASSERT_LT(ownFrames * kFrameSamples, row);
  EXPECT_GT(rms(batch.wav.data(), batch.wav.data() + ownFrames * kFrameSamples), 0.05);
  EXPECT_TRUE(std::all_of(batch.wav.begin() + static_cast<std::ptrdiff_t>(ownFrames * kFrameSamples),
                          batch.wav.begin() + static_cast<std::ptrdiff_t>(row), [](float x) { return x == 0.0f; }));
  EXPECT_GT(rms(batch.wav.data() + row, batch.wav.data() + 2 * row), 0.05);
}

}  // namespace
}  // namespace wendra
