/*
 * Tests two text splitters against tables of inputs and expected pieces. splitSentences cuts after
 * a full stop, exclamation or question mark that is followed by white space, and keeps that white
 * space on the piece before the cut. It skips the cut after certain abbreviations, matched by
 * exact case and as a suffix of the word. chunkText trims the text and splits it into paragraphs
 * at blank lines. It then packs sentences greedily into chunks of at most maxLen user-perceived
 * characters, falling back to comma parts and then words when one sentence is too long, and it
 * never cuts inside a word.
 */
#include "synthesis/chunker.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wendra {
namespace {

using Strings = std::vector<std::string>;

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
    // SCOPED_TRACE attaches the case name to any failure in this iteration, so one loop reports
    // each bad row by name and still checks the rest.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitSentences(c.text), c.expected);
  }
}

struct ChunkCase {
  const char* name;
  std::string text;
  // Signed so that zero and negative limits can be tested; the tables expect both to act as 300.
  std::int64_t maxLen;
  Strings expected;
};

// Taking the array by reference keeps its length N in the type, so each test passes its local
// table without a separate count.
template <std::size_t N>
void expectChunks(const ChunkCase (&cases)[N]) {
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chunkText(c.text, c.maxLen), c.expected);
  }
}

// Empty or all-white-space input gives one empty chunk rather than none. A blank line separates
// paragraphs even when it holds only spaces or ends in CR LF, while a single line break stays
// inside a chunk.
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

// With maxLen 20, "Aaaa aaaa." is 10 characters and adding " Bbbb bbbb." would make 21, so the
// second sentence starts a new chunk of 14. With maxLen 12, "aaa, bbb" is 8 and adding ", ccc"
// would make 13, so the cut comes there and that comma is dropped. For maxLen 0, 151 + 1 + 148 =
// 300 characters fit; for -1, 151 + 1 + 151 = 303 do not.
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

// The limit counts grapheme clusters. The accented words are 3 + 1 + 2 = 6 clusters, which fits a
// limit of 6 but is split at the space under 5. The family, a space and a flag make 3 clusters,
// but a second flag makes 4.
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
  // The 400 sentences mix "!" and "." ends, add comma clauses to every seventh and put a paragraph
  // break after every 23rd, so sentence, comma and paragraph cuts all occur.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += "Sentence " + std::to_string(i) + " has words";
    text += (i % 7 == 0) ? ", then a clause, and another one" : "";
    text += (i % 5 == 0) ? "!" : ".";
    text += (i % 23 == 0) ? "\n\n" : " ";
  }
  const std::int64_t maxLen = 60;
  const Strings chunks = chunkText(text, maxLen);

  // Only the words are compared, since chunks lose white space at their cuts and ends.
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
    // size() counts bytes, but the generated text is ASCII, so bytes equal characters here.
    EXPECT_LE(chunk.size(), static_cast<std::size_t>(maxLen)) << chunk;
    EXPECT_FALSE(chunk.empty());
    Strings w = words(chunk);
    rejoined.insert(rejoined.end(), w.begin(), w.end());
  }
  // Equal word lists show that nothing was lost, duplicated or reordered across chunk boundaries.
  EXPECT_EQ(rejoined, words(text));
}

}  // namespace
}  // namespace wendra
