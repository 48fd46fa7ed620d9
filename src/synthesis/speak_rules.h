#pragma once
// The rules every way of speaking a text follows (the window's speak job and `wendra speak`):
// how the text is trimmed, when there is nothing to say, how long a chunk may be, and how each
// chunk's samples become a piece with a pause before it. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wendra {

inline constexpr const char* kNoTextTitle = "There is no text to speak.";
inline constexpr const char* kNoTextDetails = "The text is empty after removing unsupported characters such as emoji.";
inline constexpr const char* kSynthesisFailedTitle = "Speech synthesis failed.";

// `text` without the separators (general category Z), U+0009 to U+000D and U+0085 at both ends.
std::string trimForSpeaking(const std::string& text);
// Where that trimmed text lies in `text`: [first, second) in bytes.
std::pair<std::size_t, std::size_t> speakableByteRange(const std::string& text);

// True when `trimmedText` is empty or normalizes to nothing but the language tags.
bool hasNothingToSay(const std::string& trimmedText, const std::string& language);

// The longest chunk, in user-perceived characters: 120 for "ko" and "ja", 300 otherwise.
std::int64_t maxChunkLength(const std::string& language);

// Samples of silence between two chunks: 0.3 s at `sampleRate`, in 32-bit float, truncated.
std::int64_t pauseSampleCount(std::int64_t sampleRate);

// What is played for chunk number `index` (from 0): the samples, preceded by a pause for every
// chunk but the first.
std::vector<float> pieceForChunk(std::size_t index, std::vector<float> samples, std::int64_t sampleRate);

}  // namespace wendra
