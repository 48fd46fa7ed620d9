/*
 * Tests the Gaussian noise used as the starting latent. boxMullerCosine maps two 24-bit uniform
 * integers to one standard-normal value. A UniformSource supplies those integers: OsRandomSource
 * draws from the operating system, and ScriptedSource below replays a fixed list.
 * sampleNoisyLatent sizes a batch's latent from per-row durations, fills it from a source and
 * zeroes the frames past each row's own length. The tests pin the mapping at both ends of the
 * uniform range, the statistics of real draws, the shape and mask arithmetic, how many integers
 * each element consumes, and the errors for unusable durations or oversized latents.
 */
#include "synthesis/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "core/error.h"
#include "synthesis/text_to_speech.h"

namespace wendra {
namespace {

// Hands out the given integers in order, then the last one forever.
class ScriptedSource final : public UniformSource {
 public:
  // The deque must hold at least one value, because nextUniform24 reads front() with no emptiness
  // check.
  explicit ScriptedSource(std::deque<std::uint32_t> values) : values_(std::move(values)) {}
  // Pops only while more than one value remains, so the last value repeats for every later draw
  // and a short script can cover a latent of any size.
  std::uint32_t nextUniform24() override {
    std::uint32_t value = values_.front();
    if (values_.size() > 1) values_.pop_front();
    ++drawn;
    return value;
  }
  // Counts every call, including repeats of the last value, so a test can check exactly how many
  // integers a sampler consumed.
  int drawn = 0;

 private:
  std::deque<std::uint32_t> values_;
};

TEST(BoxMullerTest, UsesTheCosineBranchOfTheClosedIntervals) {
  // The largest magnitude the transform can reach, because u1 never goes below 0.0001: sqrt(-2 ×
  // ln 0.0001) = sqrt(18.42) ≈ 4.29.
  const float top = std::sqrt(-2.0f * std::log(0.0001f));
  struct Case {
    std::uint32_t k1, k2;
    float expected;
  } cases[] = {
      {kUniform24Max, 0, 0.0f},      // u1 = 1 exactly: ln 1 = 0
      {0, 0, top},                   // u1 = 0.0001, the smallest, never 0
      {0, kUniform24Max / 2, -top},  // u2 = 0.5: cos(pi)
      {0, kUniform24Max / 4, 0.0f},  // u2 = 0.25: cos(pi/2)
      {0, kUniform24Max, top},       // u2 = 1: a full turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k1=" << c.k1 << " k2=" << c.k2);
    // The 1e-4 tolerance absorbs float rounding in log, sqrt and cos, for example cos(pi/2)
    // evaluated in float is not exactly zero.
    EXPECT_NEAR(boxMullerCosine(c.k1, c.k2), c.expected, 1e-4f);
  }
}

TEST(OsRandomSourceTest, DrawsStandardNormalNoiseInRange) {
  OsRandomSource source;
  constexpr int kCount = 200000;
  double sum = 0, squares = 0;
  for (int i = 0; i < kCount; ++i) {
    std::uint32_t k1 = source.nextUniform24();
    std::uint32_t k2 = source.nextUniform24();
    // ASSERT rather than EXPECT stops at the first out-of-range integer instead of feeding it to
    // the transform 200 000 times.
    ASSERT_LE(k1, kUniform24Max);
    ASSERT_LE(k2, kUniform24Max);
    double value = boxMullerCosine(k1, k2);
    sum += value;
    squares += value * value;
  }
  double mean = sum / kCount;
  EXPECT_NEAR(mean, 0.0, 0.05);
  // Variance is computed as the mean of squares minus the squared mean.
  EXPECT_NEAR(squares / kCount - mean * mean, 1.0, 0.05);
}

// 0.95 s at 1000 Hz is 950 samples, and 950 / 20 = 47.5 rounds up to 48 frames; channels are
// latentDim 3 times the 2 chunks per frame.
TEST(SampleNoisyLatentTest, ShapesAndMasksFollowTheDurations) {
  // 1000 Hz, 10 samples per base chunk, 2 chunks per frame: 20 samples per frame.
  NoisyLatent single = sampleNoisyLatent({0.95f}, 1000, 10, 2, 3);
  EXPECT_EQ(single.frames, 48);  // 950 samples
  EXPECT_EQ(single.channels, 6);
  EXPECT_EQ(single.noisyLatent.size(), 6u * 48u);

  // Rows of 1.0 s and 0.5 s give 50 and 25 frames; the latent is as wide as the longest row, and
  // the mask is count × maxLen, row after row.
  NoisyLatent pair = sampleNoisyLatent({1.0f, 0.5f}, 1000, 10, 2, 3);
  ASSERT_EQ(pair.frames, 50);
  ASSERT_EQ(pair.latentMask.count, 2);
  ASSERT_EQ(pair.latentMask.maxLen, 50);
  for (int t = 0; t < 50; ++t) {
    EXPECT_EQ(pair.latentMask.values[t], 1.0f) << t;
    EXPECT_EQ(pair.latentMask.values[50 + t], t < 25 ? 1.0f : 0.0f) << t;
  }
  // The second row starts after the first row's 6 channels × 50 frames, so values are laid out
  // row, then channel, then frame.
  const float* second = pair.noisyLatent.data() + 6 * 50;
  int nonZeroInside = 0;
  for (int c = 0; c < 6; ++c) {
    for (int t = 0; t < 50; ++t) {
      float value = second[c * 50 + t];
      if (t >= 25) {
        EXPECT_EQ(value, 0.0f) << "channel " << c << " frame " << t;
      }
      nonZeroInside += (t < 25 && value != 0.0f);
    }
  }
  // More than 100 of the 150 in-range values must be nonzero, which shows that the mask zeroes
  // only the frames past the row's length.
  EXPECT_GT(nonZeroInside, 100);
}

TEST(SampleNoisyLatentTest, DrawsTwoIntegersPerElementFrameFastest) {
  // Element 0 gets (0, 0) -> top value; every later element gets (2^24, ...) -> 0.
  ScriptedSource source({0, 0, kUniform24Max});
  // 0.04 s is 40 samples, two 20-sample frames; latentDim 1 gives 2 channels, so 4 elements need 8
  // integers.
  NoisyLatent latent = sampleNoisyLatent({0.04f}, 1000, 10, 2, 1, source);  // 40 samples: 2 frames, 2 channels
  ASSERT_EQ(latent.noisyLatent.size(), 4u);
  // Exactly 8 draws: two per element and none spare.
  EXPECT_EQ(source.drawn, 8);
  EXPECT_NEAR(latent.noisyLatent[0], std::sqrt(-2.0f * std::log(0.0001f)), 1e-4f);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(latent.noisyLatent[i], 0.0f) << i;
}

// The overload without a source draws fresh noise, so two equal 150-value latents would be
// vanishingly unlikely.
TEST(SampleNoisyLatentTest, FreshNoiseOnEveryCall) {
  NoisyLatent first = sampleNoisyLatent({1.0f}, 1000, 10, 2, 3);
  NoisyLatent second = sampleNoisyLatent({1.0f}, 1000, 10, 2, 3);
  EXPECT_NE(first.noisyLatent, second.noisyLatent);
}

TEST(SampleNoisyLatentTest, RejectsDurationsNoAudioCanHaveAndLatentsBeyondTheMemoryBound) {
  using Code = SynthesisErrorCode;
  const struct {
    std::vector<float> durations;
    std::int64_t latentDim;
    Code code;
  } invalid[] = {
      {{}, 3, Code::invalidDuration},
      {{-0.5f}, 3, Code::invalidDuration},
      {{NAN}, 3, Code::invalidDuration},
      {{INFINITY}, 3, Code::invalidDuration},
      {{1.0f, -INFINITY}, 3, Code::invalidDuration},
      {{1e30f}, 3, Code::audioTooLong},
      // 70 000 s at 1000 Hz: more samples than one chunk's audio may have (a speed of 0.00001).
      {{70000.0f}, 3, Code::audioTooLong},
      // 1 s, but 2^20 latent channels: a latent of 2^20 × 2 × 50 values.
      {{1.0f}, 1 << 20, Code::audioTooLong},
  };
  // Each case must throw; a normal return reaches ADD_FAILURE.
  for (const auto& c : invalid) {
    SCOPED_TRACE(testing::Message() << c.durations.size() << " durations, latent dim " << c.latentDim);
    try {
      sampleNoisyLatent(c.durations, 1000, 10, 2, c.latentDim);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "App.SynthesisError");
      // The enum is cast to long long to match the type of Error::code.
      EXPECT_EQ(error.code(), static_cast<long long>(c.code)) << error.description();
    }
  }
}

// Zero is a valid duration, unlike the negative and non-finite ones above, and yields an empty
// latent rather than an error.
TEST(SampleNoisyLatentTest, ZeroDurationGivesNoFrames) {
  NoisyLatent latent = sampleNoisyLatent({0.0f}, 1000, 10, 2, 3);
  EXPECT_EQ(latent.frames, 0);
  EXPECT_TRUE(latent.noisyLatent.empty());
}

}  // namespace
}  // namespace wendra
