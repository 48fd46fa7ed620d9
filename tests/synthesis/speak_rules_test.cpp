/*
 * Tests the per-chunk text rules: trimming Unicode separators and line breaks at both ends only,
 * detecting text left empty after character removal, the per-language maximum chunk length, pause
 * length in samples, and prefixing every chunk after the first with that pause.
 */
#include "synthesis/speak_rules.h"

#include <gtest/gtest.h>

namespace wendra {
namespace {

TEST(SpeakRulesTest, TrimsSeparatorsAndLineBreaksAtBothEndsOnly) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  Hello  ", "Hello"},
      {"\t\n\r\v\f Hello\n", "Hello"},
      {"\u00A0\u2028\u2029\u3000Hello\u0085\u202F", "Hello"},  // no-break, line/paragraph separators, NEL
      {"Hello   world", "Hello   world"},
      {"\u200BHello", "\u200BHello"},  // a zero-width space is a format character, not a separator
      {" \n\u00A0 ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trimForSpeaking(c.input), c.expected);
  }
}

TEST(SpeakRulesTest, NothingToSayWhenEmptyOrOnlyRemovedCharacters) {
  EXPECT_TRUE(hasNothingToSay("", "en"));
  EXPECT_TRUE(hasNothingToSay("\U0001F600\U0001F44D\U0001F3FD", "en"));  // emoji and a skin tone
  EXPECT_TRUE(hasNothingToSay("\u00A9", "ko"));
  EXPECT_FALSE(hasNothingToSay("Hi", "en"));
  EXPECT_FALSE(hasNothingToSay("\U0001F600 ok", "na"));
}

TEST(SpeakRulesTest, ChunkLimitsAndPauses) {
  EXPECT_EQ(maxChunkLength("ko"), 120);
  EXPECT_EQ(maxChunkLength("ja"), 120);
  EXPECT_EQ(maxChunkLength("en"), 300);
  EXPECT_EQ(maxChunkLength("na"), 300);
  // Both values equal 0.3 s of audio: 44100 × 0.3 = 13230 and 8000 × 0.3 = 2400.
  EXPECT_EQ(pauseSampleCount(44100), 13230);
  EXPECT_EQ(pauseSampleCount(8000), 2400);

  std::vector<float> samples{0.5f, -0.5f};
  // Chunk 0 is returned unchanged; chunk 1 gets three zeros first, which matches 0.3 × 10 if the
  // last argument is a sample rate.
  EXPECT_EQ(pieceForChunk(0, samples, 10), samples);
  EXPECT_EQ(pieceForChunk(1, samples, 10), (std::vector<float>{0, 0, 0, 0.5f, -0.5f}));
}

}  // namespace
}  // namespace wendra
