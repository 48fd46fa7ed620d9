/*
 * Pins the text rules applied before synthesis. Trimming removes Unicode separators and line
 * breaks at both ends only. A text counts as empty when nothing would be left to speak. Chunks are
 * capped per language, and the pause between chunks lasts 0.3 s. A length check refuses text whose
 * estimated speech would not fit in one WAV file, reporting a SynthesisErrorCode::wavLimits error
 * with a readable duration.
 */
#include "core/speak_rules.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace wendra {
namespace {

// Characters inside the text, and format characters such as U+200B, are kept. Text made only of
// separators becomes empty.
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

// Emoji, skin-tone modifiers and © are removed before speaking, so text of only those counts as
// empty. Any remaining letter, as in "ok", makes the text count as speech, even for the language
// code "na".
TEST(SpeakRulesTest, NothingToSayWhenEmptyOrOnlyRemovedCharacters) {
  EXPECT_TRUE(hasNothingToSay("", "en"));
  EXPECT_TRUE(hasNothingToSay("\U0001F600\U0001F44D\U0001F3FD", "en"));  // emoji and a skin tone
  EXPECT_TRUE(hasNothingToSay("\u00A9", "ko"));
  EXPECT_FALSE(hasNothingToSay("Hi", "en"));
  EXPECT_FALSE(hasNothingToSay("\U0001F600 ok", "na"));
}

// Korean and Japanese chunks are capped at 120; every other code gets 300. The pause is 0.3 s of
// samples: 13230 at 44100 Hz and 2400 at 8000 Hz. Chunk 0 gets no pause. Later chunks are prefixed
// with pauseSampleCount of the given rate, here three zeros for a rate of 10.
TEST(SpeakRulesTest, ChunkLimitsAndPauses) {
  EXPECT_EQ(maxChunkLength("ko"), 120);
  EXPECT_EQ(maxChunkLength("ja"), 120);
  EXPECT_EQ(maxChunkLength("en"), 300);
  EXPECT_EQ(maxChunkLength("na"), 300);
  EXPECT_EQ(pauseSampleCount(44100), 13230);
  EXPECT_EQ(pauseSampleCount(8000), 2400);

  std::vector<float> samples{0.5f, -0.5f};
  EXPECT_EQ(pieceForChunk(0, samples, 10), samples);
  EXPECT_EQ(pieceForChunk(1, samples, 10), (std::vector<float>{0, 0, 0, 0.5f, -0.5f}));
}

// A WAV file holds 2147483629 samples: 13 h 31 min at 44100 Hz, 74 h 33 min at 8000 Hz. The
// estimate is 0.1 s per character (0.25 s in Korean and Japanese) over the speed, plus 0.3 s
// between chunks.
TEST(SpeakRulesTest, ATextWhoseSpeechMayNotFitOneWavFileIsRefused) {
  // Worked edges at 44100 Hz, where the limit is about 48696 s. 490000 characters × 0.1 s gives
  // 49000 s and is refused. At speed 1.05 the estimate drops to about 46667 s and fits. 480000
  // characters give 48000 s, plus about 480 s of pauses for 1600 chunks, which fits; 3000 chunks
  // add about 900 s, which does not. Korean at 0.25 s per character gives 50000 s, refused, or
  // about 33333 s at speed 1.5.
  struct Case {
    const char* name;
    std::size_t characters;
    std::size_t chunks;
    const char* language;
    double speed;
    std::int64_t sampleRate;
    bool fits;
  };
  const Case cases[] = {
      {"480k characters in 1600 chunks", 480000, 1600, "en", 1.0, 44100, true},
      {"490k characters", 490000, 1, "en", 1.0, 44100, false},
      {"490k characters a little faster", 490000, 1, "en", 1.05, 44100, true},
      {"480k characters, the pauses of 3000 chunks on top", 480000, 3000, "en", 1.0, 44100, false},
      {"200k characters of Korean", 200000, 1, "ko", 1.0, 44100, false},
      {"200k characters of Korean at speed 1.5", 200000, 1, "ko", 1.5, 44100, true},
      {"10 MB at the fastest speed", 10000000, 33334, "en", 4.0, 44100, false},
      {"2M characters at 8000 Hz", 2000000, 1, "en", 1.0, 8000, true},
      {"3M characters at 8000 Hz", 3000000, 1, "en", 1.0, 8000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fits) {
      EXPECT_NO_THROW(checkSpeechFitsOneWavFile(c.characters, c.chunks, c.language, c.speed, c.sampleRate));
      continue;
    }
    try {
      checkSpeechFitsOneWavFile(c.characters, c.chunks, c.language, c.speed, c.sampleRate);
      ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::wavLimits));
      EXPECT_NE(error.description().find("too long for one WAV file"), std::string::npos) << error.description();
    }
  }
  // 49000 s is reported as 13 h 36 min, truncated rather than rounded, against the 13 h 31 min
  // limit at 44100 Hz.
  try {
    checkSpeechFitsOneWavFile(490000, 1, "en", 1.0, 44100);
  } catch (const Error& error) {
    EXPECT_EQ(error.description(),
              "The text is too long for one WAV file: it may make up to 13 h 36 min of speech, and a WAV file at 44100 "
              "Hz holds at most 13 h 31 min. Split the text or use a compressed format.");
  }
  // Counts UTF-8 code points, not bytes: h, é, l, l, o, a space and two Hangul syllables make 8.
  EXPECT_EQ(codePointCount("h\xC3\xA9llo \xED\x95\x9C\xEA\xB5\xAD"), 8u);
}

}  // namespace
}  // namespace wendra
