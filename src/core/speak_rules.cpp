/*
 * Shared checks and arithmetic applied around synthesis: trimming, the empty-text test, chunk
 * limits, pauses between chunks, and an upper estimate of speech length against the WAV sample
 * limit. speakableByteRange trims on UTF-8 bytes, and trimForSpeaking cuts the text by that range.
 * hasNothingToSay runs the full normalizer, so an unaccepted language makes it throw.
 * checkSpeechFitsOneWavFile takes a character count such as codePointCount gives, passes it
 * through speechSecondsAtMost, and compares the result with kMaxWavSampleCount at the sample rate,
 * refusing a text before any audio is made.
 */
#include "core/speak_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "core/error.h"
#include "core/text_normalizer.h"
#include "core/wav_writer.h"

namespace wendra {

namespace {

constexpr double kPauseSeconds = 0.3;

// "13 h 31 min", rounded down to the minute.
std::string hoursAndMinutes(double seconds) {
  // Whole minutes first, then split: 48660 s gives 811 min, "13 h 31 min". Flooring never shows a
  // duration larger than it is.
  const auto minutes = static_cast<long long>(std::floor(seconds / 60));
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

bool trimsAway(UChar32 c) {
  // U8_NEXT and U8_PREV give a negative value for an ill-formed sequence, so trimming stops there
  // and keeps those bytes.
  if (c < 0) return false;  // malformed UTF-8 is content, not white space
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  // Category Z covers space, line and paragraph separators, the no-break space among them.
  return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

}  // namespace

std::pair<std::size_t, std::size_t> speakableByteRange(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());

  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // Decodes one code point at `begin`. Only when that code point is trimmed does `begin` move
    // past all its bytes, so it always sits on a sequence boundary.
    if (!trimsAway(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // Steps back one code point from `end`, never below `begin`, so the two scans cannot cross. An
    // all-white-space text gives begin == end == length.
    U8_PREV(bytes, begin, previous, c);
    if (!trimsAway(c)) break;
    end = previous;
  }
  return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

std::string trimForSpeaking(const std::string& text) {
  const auto [begin, end] = speakableByteRange(text);
  return text.substr(begin, end - begin);
}

bool hasNothingToSay(const std::string& trimmedText, const std::string& language) {
  if (trimmedText.empty()) return true;
  // The normalizer always wraps its result in the tags, so bare tags mean nothing speakable
  // survived, such as a text made only of emoji.
  return preprocessText(trimmedText, language) == "<" + language + "></" + language + ">";
}

std::int64_t maxChunkLength(const std::string& language) { return (language == "ko" || language == "ja") ? 120 : 300; }

std::int64_t pauseSampleCount(std::int64_t sampleRate) {
  // Computed in float, not double, then truncated: 44100 Hz gives 13230 samples.
  return static_cast<std::int64_t>(static_cast<float>(sampleRate) * static_cast<float>(kPauseSeconds));
}

std::vector<float> pieceForChunk(std::size_t index, std::vector<float> samples, std::int64_t sampleRate) {
  // The first chunk is returned as given, with no leading silence.
  if (index == 0) return samples;
  // A zero-filled pause is built first, and the chunk's samples are appended after it.
  std::vector<float> piece(static_cast<std::size_t>(pauseSampleCount(sampleRate)), 0.0f);
  piece.insert(piece.end(), samples.begin(), samples.end());
  return piece;
}

double speechSecondsAtMost(std::size_t characters, std::size_t chunks, const std::string& language, double speed) {
  // Example: in English, 300 characters in one chunk at speed 1 give 30 / 300 = 0.1 s each, 30 s.
  // Speed 2 halves that, and three chunks add 2 × 0.3 = 0.6 s of pauses.
  const double perCharacter = kFullChunkSpeechSeconds / static_cast<double>(maxChunkLength(language));
  const double pauses = chunks > 1 ? static_cast<double>(chunks - 1) * kPauseSeconds : 0.0;
  return static_cast<double>(characters) * perCharacter / speed + pauses;
}

std::size_t codePointCount(const std::string& text) {
  std::size_t count = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), so the two-byte "é" counts once.
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

void checkSpeechFitsOneWavFile(std::size_t characters, std::size_t chunks, const std::string& language, double speed,
                               std::int64_t sampleRate) {
  const double speech = speechSecondsAtMost(characters, chunks, language, speed);
  // The limit in seconds is the WAV sample ceiling over the rate. Comparing the estimate rather
  // than real samples lets this run before synthesis.
  const double limit = static_cast<double>(kMaxWavSampleCount) / static_cast<double>(sampleRate);
  if (speech <= limit) return;
  throw synthesisError(SynthesisErrorCode::wavLimits,
                       "The text is too long for one WAV file: it may make up to " + hoursAndMinutes(speech) +
                           " of speech, and a WAV file at " + std::to_string(sampleRate) + " Hz holds at most " +
                           hoursAndMinutes(limit) + ". Split the text or use a compressed format.");
}

}  // namespace wendra
