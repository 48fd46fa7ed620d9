/*
 * Implements the shared speaking rules: trimming walks UTF-8 code points inward from each end with
 * ICU's macros, the empty check compares the normalizer's output with the bare language tags, and
 * each chunk after the first gets a zero-filled pause in front of its samples.
 */
#include "synthesis/speak_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "synthesis/text_normalizer.h"

namespace wendra {

namespace {

bool trimsAway(UChar32 c) {
  // Z covers space, line and paragraph separators, so no-break space (U+00A0) and U+2028 are
  // trimmed too.
  if (c < 0) return false;  // malformed UTF-8 is content, not white space
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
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
    // U8_NEXT advances `next` past one code point, or past an ill-formed sequence while giving a
    // negative value, which stops the scan.
    U8_NEXT(bytes, next, length, c);
    if (!trimsAway(c)) break;
    begin = next;
  }
  // The backward scan never steps before `begin`, so the two scans cannot cross; for "  hi\n" the
  // range is [2, 4), and for an all-blank text begin and end both equal its length.
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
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
  // For "en" the test is against "<en></en>": the normalizer removed every character it kept, for
  // example a text of emoji only.
  return preprocessText(trimmedText, language) == "<" + language + "></" + language + ">";
}

std::int64_t maxChunkLength(const std::string& language) { return (language == "ko" || language == "ja") ? 120 : 300; }

std::int64_t pauseSampleCount(std::int64_t sampleRate) {
  // At 44100 Hz this gives 13230 samples.
  return static_cast<std::int64_t>(static_cast<float>(sampleRate) * 0.3f);
}

std::vector<float> pieceForChunk(std::size_t index, std::vector<float> samples, std::int64_t sampleRate) {
  // The first chunk is returned unchanged; later ones are the pause's zeros followed by the
  // samples.
  if (index == 0) return samples;
  std::vector<float> piece(static_cast<std::size_t>(pauseSampleCount(sampleRate)), 0.0f);
  piece.insert(piece.end(), samples.begin(), samples.end());
  return piece;
}

}  // namespace wendra
