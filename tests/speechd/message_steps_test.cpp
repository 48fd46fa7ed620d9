// The steps of a message, made section by section: the same chunks as the whole text gives where
// its paragraphs are short, cuts at sensible places where they are not, and nothing more made once
// the message is cancelled.

#include "speechd/message_steps.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/chunker.h"
#include "core/speak_rules.h"

namespace wendra::speechd {
namespace {

SsmlPiece text(std::string value) { return {SsmlPiece::Kind::text, std::move(value)}; }
SsmlPiece mark(std::string value) { return {SsmlPiece::Kind::mark, std::move(value)}; }

// Every step, a mark shown as "#name".
std::vector<std::string> allSteps(const std::vector<SsmlPiece>& pieces, const std::string& language = "en") {
  RunCancellation cancellation;
  MessageSteps steps(pieces, language, cancellation);
  std::vector<std::string> out;
  for (std::size_t i = 0; const Step* step = steps.at(i); ++i)
    out.push_back(step->isMark ? "#" + step->value : step->value);
  return out;
}

TEST(MessageStepsTest, ALongTextOfShortParagraphsGivesTheChunksOfTheWhole) {
  // Paragraphs of a few sentences, separated in the ways a paragraph break is written, many
  // sections long in all.
  std::string whole;
  for (int i = 0; whole.size() < 5 * MessageSteps::kSectionBytes; ++i) {
    whole += "Paragraph " + std::to_string(i) + " has a first sentence. And a second one, with a comma, that runs on " +
             "for a while so that two of them do not fit into one chunk of three hundred characters at all. Then a "
             "third!" +
             (i % 3 == 0   ? "\n\n"
              : i % 3 == 1 ? "\r\n \r\n"
                           : "\n\t\n\n");
  }
  EXPECT_EQ(allSteps({mark("start"), text(whole), mark("end")}), [&] {
    std::vector<std::string> expected{"#start"};
    for (std::string& chunk : chunkText(trimForSpeaking(whole), maxChunkLength("en"))) expected.push_back(chunk);
    expected.push_back("#end");
    return expected;
  }());
  // Short messages and pieces with nothing to say are as before.
  EXPECT_EQ(allSteps({text("  Hi.  "), mark("m"), text(" \n "), text("😀")}), (std::vector<std::string>{"Hi.", "#m"}));
  EXPECT_TRUE(allSteps({}).empty());
}

TEST(MessageStepsTest, ALongParagraphIsCutAfterASentenceThenBetweenWordsAndNeverInsideACharacter) {
  const std::size_t section = MessageSteps::kSectionBytes;
  struct Case {
    const char* name;
    std::string text;
    std::size_t end;
  } cases[] = {
      {"short", "a b. c", 6},
      {"a paragraph break wins", "One. Two\n \nthree. " + std::string(section, 'x'), 11},
      {"then a sentence end", "One. Two three " + std::string(section, 'x'), 5},
      {"then white space", "One two " + std::string(section, 'x'), 8},
      {"else a character boundary", std::string(section - 1, 'x') + "é", section - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionEnd(c.text, section), c.end) << c.name;

  // Nothing is lost or reordered across the cuts, whatever the text.
  std::string word;
  for (int i = 0; i < 20000; ++i) word += "é";  // 40000 bytes without a space
  const std::string text = word + " " + std::string(3 * section, '&') + " end.";
  std::string joined;
  for (const std::string& step : allSteps({speechd::text(text)})) joined += step;
  std::string expected;
  for (char c : text) {
    if (c != ' ') expected.push_back(c);
  }
  std::erase(joined, ' ');
  EXPECT_EQ(joined, expected);
}

TEST(MessageStepsTest, NoStepIsMadeAfterTheMessageIsCancelled) {
  std::string whole;
  while (whole.size() < 20 * MessageSteps::kSectionBytes) whole += "A sentence of some length to speak.\n\n";
  const std::vector<SsmlPiece> pieces{text(whole)};
  RunCancellation cancellation;
  MessageSteps steps(pieces, "en", cancellation);
  ASSERT_NE(steps.at(0), nullptr);
  std::size_t made = 1;
  while (steps.at(made) != nullptr && made < 5) ++made;
  cancellation.cancel();
  EXPECT_NE(steps.at(made - 1), nullptr);  // what was made stays
  std::size_t after = made;
  while (steps.at(after) != nullptr) ++after;
  EXPECT_LT(after, made + MessageSteps::kSectionBytes / 30);  // at most the rest of one section
}

}  // namespace
}  // namespace wendra::speechd
