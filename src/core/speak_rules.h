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

// The most seconds of speech a chunk of the longest length (maxChunkLength) is taken to make at
// speed 1. The chunk limits give every language about the same speech per chunk; 300 characters
// of English are about 20 s at the usual 15 characters a second, and the margin covers slow
// voices and texts. An estimate, not a bound the models guarantee.
inline constexpr double kFullChunkSpeechSeconds = 30;

// A generous estimate of the seconds of speech a text of `characters` code points makes at `speed`
// once cut into `chunks` chunks: kFullChunkSpeechSeconds / maxChunkLength(language) per code
// point, over the speed, plus the pauses between the chunks.
double speechSecondsAtMost(std::size_t characters, std::size_t chunks, const std::string& language, double speed);

// The number of code points of UTF-8 `text` (a malformed byte counts as one).
std::size_t codePointCount(const std::string& text);

// Throws an "App.SynthesisError" wavLimits Error saying that the text is too long for one WAV file
// (the estimate, the limit, and what to do instead) when speechSecondsAtMost may pass what one WAV
// file at `sampleRate` holds (kMaxWavSampleCount samples). Every writer of a WAV file whose size
// is limited calls it once the text is cut into chunks, before any synthesis, so a text that
// cannot fit is refused at once rather than after hours of audio; other formats have no such limit.
void checkSpeechFitsOneWavFile(std::size_t characters, std::size_t chunks, const std::string& language, double speed,
                               std::int64_t sampleRate);

}  // namespace wendra
