/*
 * Tests the chunker that cuts text into pieces of at most maxLen user-perceived characters for
 * speaking. It covers sentence splitting with its abbreviation rules, greedy packing of sentences,
 * then comma parts, then words, paragraph breaks, and the range each chunk maps back to. Helpers
 * decode UTF-8 into code points and slice by UTF-16 units, so each chunk's range is checked
 * against the source text without the chunker's help. Cursor lookup and sentence spans use the
 * same UTF-16 offsets.
 */
#include "core/chunker.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wendra {
namespace {

using Strings = std::vector<std::string>;

// A split comes after '.', '!' or '?' only when white space follows, and that white space stays
// with the sentence before it. Abbreviations are matched case-sensitively against the end of the
// text before the mark, so "ExtraDr." still protects. Empty text yields one empty piece.
TEST(SplitSentencesTest, SplitsAfterMarksFollowedByWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    Strings expected;
  };
  const Case cases[] = {
      {"marks keep their trailing white space", "One. Two!  Three?\nFour", {"One. ", "Two!  ", "Three?\n", "Four"}},
      {"abbreviation protects the first end",
       "Dr. Smith arrived. He sat down.",
       {"Dr. Smith arrived. ", "He sat down."}},
      {"no white space after the mark", "Hello.World", {"Hello.World"}},
      {"final mark without white space is no match", "Hi. There.", {"Hi. ", "There."}},
      {"only ends with white space", "Hi. ", {"Hi. "}},
      {"no sentence end at all", "just words", {"just words"}},
      {"empty text", "", {""}},
      {"lower-case etc. protects", "apples etc. and pears. Done", {"apples etc. and pears. ", "Done"}},
      {"capitalized Etc. does not", "Etc. and more", {"Etc. ", "and more"}},
      {"exact e.g. protects", "see e.g. this. Next", {"see e.g. this. ", "Next"}},
      {"capital E.g. does not", "E.g. this", {"E.g. ", "this"}},
      {"suffix match needs no word boundary", "ExtraDr. x", {"ExtraDr. x"}},
      {"Ph.D. protects", "A Ph.D. holder. Yes", {"A Ph.D. holder. ", "Yes"}},
      {"abbreviation needs a full stop", "Dr! Go", {"Dr! ", "Go"}},
      {"spaces before the mark are trimmed for the check", "Mr . Smith", {"Mr . Smith"}},
      {"runs of abbreviations", "Mr. Mrs. Ms. Dr. Who. Yes", {"Mr. Mrs. Ms. Dr. Who. ", "Yes"}},
      {"ellipsis ends at its last dot", "Well...  so", {"Well...  ", "so"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitSentences(c.text), c.expected);
  }
}

struct ChunkCase {
  const char* name;
  std::string text;
  std::int64_t maxLen;
  Strings expected;
};

// `text` without white space at either end (ASCII only, as the range tests need).
std::string trimmedCopy(const std::string& text) {
  // All-white-space or empty text gives npos here, so an empty string is returned rather than
  // calling substr with npos.
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  // For "  ab " begin is 2 and the last non-space is 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The code points of UTF-8 `text`.
std::u32string codePoints(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The text is taken as well-formed UTF-8: the lead byte alone decides the sequence length.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C3 A9 this gives (0xC3 & 0x1F) = 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The part [begin, end) of UTF-8 `text`, counted in UTF-16 code units as the ranges are.
std::u32string utf16Slice(const std::string& text, std::int64_t begin, std::int64_t end) {
  std::u32string out;
  std::int64_t unit = 0;
  for (char32_t c : codePoints(text)) {
    if (unit >= begin && unit < end) out.push_back(c);
    // Code points above U+FFFF are a surrogate pair in UTF-16, so an emoji advances the unit count
    // by two.
    unit += c > 0xFFFF ? 2 : 1;
  }
  // end may equal the total unit count because the range is half-open.
  EXPECT_LE(end, unit) << "range past the end of the text";
  return out;
}

// What is left of `text` without white space and commas: what joining pieces cannot change.
std::u32string withoutJoints(std::u32string text) {
  // The removed characters are space, comma, tab, LF, CR, no-break space and ideographic space.
  // Packing may drop or re-add these at a joint. The full-width comma is kept, since it is not a
  // separator.
  std::erase_if(text, [](char32_t c) {
    return c == U' ' || c == U',' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0x3000;
  });
  return text;
}

// Every chunk's range holds exactly that chunk's characters, give or take the joints, and the
// ranges follow each other in text order.
void expectRangesMatchTheText(const std::string& text, std::int64_t maxLen) {
  const std::vector<TextChunk> chunks = chunkTextWithRanges(text, maxLen);
  std::int64_t previousEnd = 0;
  for (const TextChunk& chunk : chunks) {
    SCOPED_TRACE("chunk \"" + chunk.text + "\"");
    // Ranges may leave gaps where white space is dropped, but they never overlap or go back.
    EXPECT_LE(previousEnd, chunk.begin);
    EXPECT_LE(chunk.begin, chunk.end);
    const std::u32string source = utf16Slice(text, chunk.begin, chunk.end);
    const std::u32string spoken = codePoints(chunk.text);
    EXPECT_EQ(withoutJoints(source), withoutJoints(spoken));
    // Matching first and last characters shows that the range is trimmed to the chunk, not padded
    // with the surrounding white space.
    if (!spoken.empty() && !source.empty()) {
      EXPECT_EQ(source.front(), spoken.front());
      EXPECT_EQ(source.back(), spoken.back());
    }
    previousEnd = chunk.end;
  }
}

// The array is taken by reference, so N is deduced for any case table.
template <std::size_t N>
void expectChunks(const ChunkCase (&cases)[N]) {
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case checks both the plain strings and the ranged form of the same chunking.
    EXPECT_EQ(chunkText(c.text, c.maxLen), c.expected);
    expectRangesMatchTheText(c.text, c.maxLen);
  }
}

// Whitespace-only text still yields one empty chunk, not none. A blank line, even one holding
// spaces, separates paragraphs, but a single line break does not.
TEST(ChunkTextTest, ParagraphsAndEmptyText) {
  const ChunkCase cases[] = {
      {"empty text", "", 300, {""}},
      {"white space only", " \n\t\r\n \u00A0", 300, {""}},
      {"trimmed", "  Hello there.\n", 300, {"Hello there."}},
      {"a fitting paragraph stays whole", "One. Two. Three.", 16, {"One. Two. Three."}},
      {"paragraphs are never merged", "A.\n\nB.", 100, {"A.", "B."}},
      {"one line break stays inside", "Line one\nLine two", 100, {"Line one\nLine two"}},
      {"a line of spaces separates", "A\n   \nB", 100, {"A", "B"}},
      {"several blank lines", "A\n\n\n\r\n\nB", 100, {"A", "B"}},
      {"blank lines with spaces form one separator", "A\n\n \n\n  \n\nB", 100, {"A", "B"}},
  };
  expectChunks(cases);
}

// Sentences are packed first, then comma parts, then words, and a word longer than maxLen stays
// whole. With maxLen 0 the limit is 300: 150 + ". " + 147 + "." is exactly 300 and fits. With -1
// and 150 b's it is 303, so it splits at the sentence.
TEST(ChunkTextTest, PacksSentencesCommaPartsAndWordsGreedily) {
  const ChunkCase cases[] = {
      // Were "Dr." a sentence end, "Yes. Dr." would be packed together.
      {"abbreviation is no sentence end", "Yes. Dr. Smith arrived.", 18, {"Yes.", "Dr. Smith arrived."}},
      {"greedy sentence packing", "Aaaa aaaa. Bbbb bbbb. Cc.", 20, {"Aaaa aaaa.", "Bbbb bbbb. Cc."}},
      {"exactly maxLen fits", "Aaaa. Bbbb. Cccc.", 11, {"Aaaa. Bbbb.", "Cccc."}},
      {"comma parts joined with comma and space", "aaa, bbb, ccc, ddddddddd", 12, {"aaa, bbb", "ccc", "ddddddddd"}},
      {"sentence after comma parts joins the pending chunk", "aaaa, bbbbbb. C.", 10, {"aaaa", "bbbbbb. C."}},
      {"order kept around an over-long part", "aa, bbbbbb cccccc, dd. Ee.", 10, {"aa", "bbbbbb", "cccccc", "dd. Ee."}},
      {"single long word is not cut", "Supercalifragilistic", 5, {"Supercalifragilistic"}},
      {"long word between short ones", "a Supercalifragilistic b", 5, {"a", "Supercalifragilistic", "b"}},
      {"tab and no-break space separate words", "aaaa\tbbbb\u00A0cccc", 5, {"aaaa", "bbbb", "cccc"}},
      {"a line break does not separate words", "aaaa\nbbbb cc", 5, {"aaaa\nbbbb", "cc"}},
      {"full-width comma and ideographic stop are not separators",
       "\u4ECA\u65E5\u306F\uFF0C\u826F\u3044\u5929\u6C17\u3002\u660E\u65E5\u3082",
       5,
       {"\u4ECA\u65E5\u306F\uFF0C\u826F\u3044\u5929\u6C17\u3002\u660E\u65E5\u3082"}},
      {"maxLen 0 means 300",
       std::string(150, 'a') + ". " + std::string(147, 'b') + ".",
       0,
       {std::string(150, 'a') + ". " + std::string(147, 'b') + "."}},
      {"negative maxLen means 300",
       std::string(150, 'a') + ". " + std::string(150, 'b') + ".",
       -1,
       {std::string(150, 'a') + ".", std::string(150, 'b') + "."}},
  };
  expectChunks(cases);
}

// Length counts grapheme clusters. e+e+e, a space and e+e make 6 characters, so a limit of 5
// splits at the space. family + space + flag is 3.
TEST(ChunkTextTest, CountsUserPerceivedCharacters) {
  const std::string e = "e\u0301";                                          // two scalars, one character
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // five scalars, one character
  const std::string flag = "\U0001F1EB\U0001F1F7";                          // two scalars, one character
  const ChunkCase cases[] = {
      {"combining marks", e + e + e + " " + e + e, 6, {e + e + e + " " + e + e}},
      {"combining marks over the limit", e + e + e + " " + e + e, 5, {e + e + e, e + e}},
      {"emoji sequences", family + " " + flag, 3, {family + " " + flag}},
      {"emoji sequences over the limit", family + " " + flag + flag, 3, {family, flag + flag}},
      {"CR LF is one character", "a\r\nb c", 5, {"a\r\nb c"}},
      {"conjoining jamo", "\u1112\u1161\u11AB\u1112\u1161\u11AB x", 4, {"\u1112\u1161\u11AB\u1112\u1161\u11AB x"}},
  };
  expectChunks(cases);
}

// A long generated text: every chunk fits, and reading the chunks in order gives back the words
// of the text in order.
TEST(ChunkTextTest, LongTextKeepsEveryWordInOrderWithinTheLimit) {
  // Every 7th sentence gets comma clauses, every 5th ends with '!', and every 23rd is followed by
  // a blank line. Sentence 0 gets all three.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "Sentence " + std::to_string(i) + " has words";
    text += (i % 7 == 0) ? ", then a clause, and another one" : "";
    text += (i % 5 == 0) ? "!" : ".";
    text += (i % 23 == 0) ? "\n\n" : " ";
  }
  const std::int64_t maxLen = 60;
  const Strings chunks = chunkText(text, maxLen);

  auto words = [](const std::string& s) {
    Strings out;
    std::istringstream in(s);
    for (std::string w; in >> w;) {
      if (w.back() == ',') w.pop_back();  // a comma may be dropped or re-added at a cut
      out.push_back(w);
    }
    return out;
  };
  Strings rejoined;
  for (const std::string& chunk : chunks) {
    // The text is ASCII, so the byte size equals the character count.
    EXPECT_LE(chunk.size(), static_cast<std::size_t>(maxLen)) << chunk;
    EXPECT_FALSE(chunk.empty());
    Strings w = words(chunk);
    rejoined.insert(rejoined.end(), w.begin(), w.end());
  }
  // Equal word sequences show that no word is dropped, doubled or reordered across the chunks.
  EXPECT_EQ(rejoined, words(text));
}

TEST(ChunkTextTest, EveryChunkKnowsItsRangeInTheText) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 8 UTF-16 units
  const std::string e = "e\u0301";
  std::string korean;  // 30 words of 4 syllables: over 120 characters, cut between words
  for (int i = 0; i < 30; ++i) korean += "\uC548\uB155\uD558\uC138 ";
  std::string japanese;  // no spaces or ASCII marks: one chunk over the limit
  for (int i = 0; i < 50; ++i) japanese += "\u4ECA\u65E5\u306F\u3002";
  struct Case {
    const char* name;
    std::string text;
    std::int64_t maxLen;
    std::vector<std::u32string> sources;  // what each chunk's range covers in the text
  };
  const Case cases[] = {
      {"leading white space and CR LF", " \r\n First\r\nline.\r\n\r\nNext.\r\n", 300, {U"First\r\nline.", U"Next."}},
      {"sentences joined over a line break", "Aa.\nBb. Cccccccccc.", 10, {U"Aa.\nBb.", U"Cccccccccc."}},
      {"comma parts", "aaa,bbb,   ccc, ddddddddd", 8, {U"aaa,bbb", U"ccc", U"ddddddddd"}},
      {"emoji before the chunk",
       family + " " + family + ". Xx yy zz.",
       9,
       {codePoints(family + " " + family + "."), U"Xx yy zz."}},
      {"combining marks", e + e + e + " " + e + e, 5, {codePoints(e + e + e), codePoints(e + e)}},
      {"empty text", " \n ", 300, {U""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u32string> sources;
    for (const TextChunk& chunk : chunkTextWithRanges(c.text, c.maxLen)) {
      sources.push_back(utf16Slice(c.text, chunk.begin, chunk.end));
    }
    EXPECT_EQ(sources, c.sources);
    expectRangesMatchTheText(c.text, c.maxLen);
  }
  // Korean has 30 five-character words (150 > 120), so it must be cut. Japanese has no cut points,
  // so it only needs at least one chunk.
  for (const auto& [name, text] : {std::pair{"Korean at 120", korean}, std::pair{"Japanese at 120", japanese}}) {
    SCOPED_TRACE(name);
    const std::vector<TextChunk> chunks = chunkTextWithRanges(text, 120);
    EXPECT_GT(chunks.size(), name[0] == 'K' ? 1u : 0u);
    expectRangesMatchTheText(text, 120);
    // All of these characters are in the BMP, so the code point count equals the UTF-16 length
    // that the last range must reach.
    EXPECT_EQ(chunks.back().end, static_cast<std::int64_t>(codePoints(trimmedCopy(text)).size()));
  }
}

// Trailing white space belongs to the sentence before it, and the first line break ends its
// paragraph. Offset 27, in the blank line, moves forward to "Title" at 28. Offsets past the end or
// below zero are clamped to the last and first sentence.
TEST(ChunkTextTest, SpeakingFromTheCursorStartsAtItsSentence) {
  const std::string text = "One. Dr. Two three.  Four?\n\nTitle\n\nFive";
  struct Case {
    std::int64_t offset;
    std::int64_t start;
  };
  const Case cases[] = {
      {0, 0},      // the very start
      {3, 0},      // inside "One."
      {4, 0},      // the space after "One." belongs to it
      {5, 5},      // "Dr. Two three." starts after it
      {12, 5},     // past the abbreviation, same sentence
      {21, 21},    // "Four?"
      {26, 21},    // at the end of its paragraph
      {27, 28},    // in the blank line: the next paragraph
      {30, 28},    // inside "Title"
      {39, 35},    // the end of the text
      {1000, 35},  // past it
      {-3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset));
    EXPECT_EQ(sentenceStartAt(text, c.offset), c.start);
  }
  // Offsets count UTF-16 units: an emoji is two.
  const std::string emoji = "\U0001F600 Hi. There";
  EXPECT_EQ(sentenceStartAt(emoji, 8), 7);
  EXPECT_EQ(sentenceStartAt(emoji, 4), 0);
}

// Spans exclude the white space around sentences, and the flag is true for the first sentence of
// each paragraph. The emoji paragraph starts at 37 and "Five." ends at 37 + 2 + 1 + 5 = 45.
TEST(ChunkTextTest, SentenceSpansLieInsideTheChunksAndMarkParagraphs) {
  const std::string text = "  One. Dr. Two three.  Four?\n\nTitle\n\n\U0001F600 Five. Six";
  const std::vector<SentenceSpan> expected = {
      {2, 6, true}, {7, 21, false}, {23, 28, false}, {30, 35, true}, {37, 45, true}, {46, 49, false},
  };
  EXPECT_EQ(sentenceSpans(text), expected);
  // Every chunk covers whole sentences, in order, however the text is cut.
  for (std::int64_t maxLen : {300, 20}) {
    SCOPED_TRACE("chunks of at most " + std::to_string(maxLen));
    std::size_t next = 0;
    for (const TextChunk& chunk : chunkTextWithRanges(text, maxLen)) {
      ASSERT_LT(next, expected.size());
      EXPECT_EQ(chunk.begin, expected[next].begin);
      while (next < expected.size() && expected[next].end <= chunk.end) ++next;
      EXPECT_EQ(chunk.end, expected[next - 1].end);
    }
    // Every span was covered by some chunk, in order.
    EXPECT_EQ(next, expected.size());
  }
  EXPECT_TRUE(sentenceSpans(" \n\n ").empty());
  // A sentence longer than a chunk is cut; the sentence stays one.
  const std::string longOne = "word word word word word word word word.";
  // The 40-unit sentence stays one span even though a limit of 12 cuts it into several chunks.
  EXPECT_EQ(sentenceSpans(longOne), (std::vector<SentenceSpan>{{0, 40, true}}));
  EXPECT_GT(chunkTextWithRanges(longOne, 12).size(), 1u);
}

}  // namespace
}  // namespace wendra
