#pragma once
// Cuts a user's text into chunks the models can synthesize one at a time: at most `maxLen`
// user-perceived characters (extended grapheme clusters) each where the text allows it, cut
// between paragraphs first, then sentences, then at commas and last between words, never inside
// a word, and always in text order. Pure functions without state; any thread may call them.

#include <cstdint>
#include <string>
#include <vector>

namespace wendra {

// The sentences of `text` in order, each with its end mark ('.', '!' or '?') and the white space
// after it. A mark ends a sentence only when white space follows it and the sentence does not end
// in one of the listed abbreviations ("Dr.", "etc.", "e.g.", ...). A text without a sentence end
// comes back as itself, alone.
std::vector<std::string> splitSentences(const std::string& text);

// One chunk and where it came from: [begin, end) in UTF-16 code units of the text given to
// chunkTextWithRanges (what a Qt string or an editor counts). The range runs from the chunk's
// first character to its last in the text; what lies between them there (several spaces, a line
// break) may have been joined into one space in `text`.
struct TextChunk {
  std::string text;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool operator==(const TextChunk&) const = default;
};

// The chunks of `text`, trimmed, in text order; `maxLen` <= 0 means 300. Never empty: a text with
// nothing but white space gives one empty string. A paragraph that fits is one chunk; a word
// longer than `maxLen`, or a long run of a script without spaces, commas or ASCII sentence marks,
// stays whole and so makes a chunk longer than `maxLen`.
std::vector<std::string> chunkText(const std::string& text, std::int64_t maxLen);
// The same chunks, each with its range in `text`. The one empty chunk of an empty text has an
// empty range at 0.
std::vector<TextChunk> chunkTextWithRanges(const std::string& text, std::int64_t maxLen);

// Where speaking "from the cursor" starts: the start of the sentence (or paragraph) that holds
// UTF-16 offset `offset` of `text`, as a UTF-16 offset; sentences end where splitSentences ends
// them. The white space after a sentence belongs to it, the blank lines between paragraphs to the
// next paragraph; an offset past the end counts as the end.
std::int64_t sentenceStartAt(const std::string& text, std::int64_t offset);

// One sentence of a text: [begin, end) in UTF-16 code units, without the white space around it,
// and whether it is the first of its paragraph (paragraphs are parted by a blank line, as the
// chunks' are).
struct SentenceSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool startsParagraph = false;
  bool operator==(const SentenceSpan&) const = default;
};

// The sentences of `text` in order, split where splitSentences splits them, within paragraphs;
// none for a text of nothing but white space. Each chunk of chunkTextWithRanges covers whole
// sentences, except where a sentence too long for one chunk is cut into several.
std::vector<SentenceSpan> sentenceSpans(const std::string& text);

}  // namespace wendra
