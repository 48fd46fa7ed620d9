// The map between a text's sentences and the audio heard: positions, times and where the jumps
// lead, on a text of three paragraphs at 100 frames a second.

#include "speech/listening_timeline.h"

#include <gtest/gtest.h>

namespace wendra {
namespace {

constexpr std::int64_t kRate = 100;

// "Aaaa bbbb. Cc.\n\nDddd eeee ffff.\n\nGg hh. Ii." — sentences of 10, 3, 15, 6 and 3 characters.
ListeningTimeline threeParagraphs() {
  return ListeningTimeline(sentenceSpans("Aaaa bbbb. Cc.\n\nDddd eeee ffff.\n\nGg hh. Ii."), 0.1);
}

TEST(ListeningTimelineTest, EstimatesFirstThenMeasuresWhatIsSynthesized) {
  ListeningTimeline timeline = threeParagraphs();
  ASSERT_EQ(timeline.sentenceCount(), 5u);
  timeline.startRun(0, kRate);
  EXPECT_EQ(timeline.currentSentence(), 0u);
  EXPECT_DOUBLE_EQ(timeline.totalSeconds(), 3.7);  // 37 characters at the estimate of 0.1 s
  EXPECT_DOUBLE_EQ(timeline.remainingSeconds(), 3.7);

  // The first paragraph's piece: 260 frames of speech for 13 characters, shared 10 : 3.
  timeline.addPiece(0, 14, 0, 260);
  EXPECT_DOUBLE_EQ(timeline.totalSeconds(), 2.6 + 24 * 0.2);  // the rest at the measured 0.2 s
  timeline.setHeardFrames(199);
  EXPECT_EQ(timeline.currentSentence(), 0u);
  EXPECT_EQ(timeline.currentRange(), (std::pair<std::int64_t, std::int64_t>{0, 10}));
  timeline.setHeardFrames(200);
  EXPECT_EQ(timeline.currentSentence(), 1u);
  EXPECT_EQ(timeline.currentRange(), (std::pair<std::int64_t, std::int64_t>{11, 14}));
  EXPECT_DOUBLE_EQ(timeline.elapsedSeconds(), 2.0);

  // The second paragraph: a 0.3 s pause belongs to its sentence; until it arrives, the highlight stays.
  timeline.setHeardFrames(260);
  EXPECT_EQ(timeline.currentSentence(), 1u);
  timeline.addPiece(16, 31, 30, 150);
  EXPECT_EQ(timeline.currentSentence(), 2u);
  timeline.setHeardFrames(300);
  EXPECT_DOUBLE_EQ(timeline.elapsedSeconds(), 3.0);
  EXPECT_NEAR(timeline.secondsIntoSentence(), 0.4, 1e-9);
  // Measured: 4.4 s for 28 characters; the last 9 at that rate.
  EXPECT_NEAR(timeline.totalSeconds(), 4.4 + 9 * 4.4 / 28, 1e-9);
  EXPECT_NEAR(timeline.remainingSeconds(), timeline.totalSeconds() - 3.0, 1e-9);
}

TEST(ListeningTimelineTest, ARunAfterAJumpCountsTheTimeBeforeItAndReplacesWhatItMeasuresAgain) {
  ListeningTimeline timeline = threeParagraphs();
  timeline.startRun(0, kRate);
  timeline.addPiece(0, 14, 0, 260);
  timeline.addPiece(16, 31, 30, 150);

  // A jump to the third sentence: the run starts there, after the time of the first two.
  timeline.startRun(2, kRate);
  EXPECT_DOUBLE_EQ(timeline.elapsedSeconds(), 2.6);
  EXPECT_EQ(timeline.currentSentence(), 2u);
  timeline.addPiece(16, 31, 0, 150);  // made again, now without a pause before it
  // Its new 1.5 s replace the 1.8 s measured before, not added to them: 4.1 s for 28 characters.
  EXPECT_NEAR(timeline.totalSeconds(), 4.1 + 9 * 4.1 / 28, 1e-9);
  timeline.setHeardFrames(50);
  EXPECT_DOUBLE_EQ(timeline.elapsedSeconds(), 3.1);
  EXPECT_EQ(timeline.sentenceAt(3.1), 2u);
  EXPECT_EQ(timeline.sentenceAt(0), 0u);
  EXPECT_EQ(timeline.sentenceAt(2.0), 1u);
  EXPECT_EQ(timeline.sentenceAt(1e9), 4u);
}

TEST(ListeningTimelineTest, JumpsGoBySentenceAndParagraph) {
  ListeningTimeline timeline = threeParagraphs();
  struct Case {
    const char* where;
    std::size_t first;         // the run's first sentence
    std::int64_t heardFrames;  // into its piece
    std::optional<std::size_t> previousSentence, nextSentence, previousParagraph, nextParagraph;
  };
  // Each piece is one sentence of 100 frames (1 s); "previous" restarts a sentence after 0.5 s.
  const Case cases[] = {
      {"start of the text", 0, 0, 0, 1, 0, 2},
      {"well into the first sentence", 0, 80, 0, 1, 0, 2},
      {"start of a paragraph's second sentence", 1, 10, 0, 2, 0, 2},
      {"well into a paragraph's second sentence", 1, 80, 1, 2, 0, 2},
      {"start of the second paragraph", 2, 10, 1, 3, 0, 3},
      {"well into the second paragraph", 2, 80, 2, 3, 2, 3},
      {"the last sentence", 4, 10, 3, std::nullopt, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    timeline.startRun(c.first, kRate);
    const SentenceSpan& sentence = timeline.sentence(c.first);
    timeline.addPiece(sentence.begin, sentence.end, 0, 100);
    timeline.setHeardFrames(c.heardFrames);
    EXPECT_EQ(timeline.currentSentence(), c.first);
    EXPECT_EQ(timeline.previousSentence(0.5), c.previousSentence);
    EXPECT_EQ(timeline.nextSentence(), c.nextSentence);
    EXPECT_EQ(timeline.previousParagraph(0.5), c.previousParagraph);
    EXPECT_EQ(timeline.nextParagraph(), c.nextParagraph);
  }
}

TEST(ListeningTimelineTest, ALongSentenceCutIntoChunksIsFollowedPartByPart) {
  const std::string text = "word word word word word word word word. End.";
  ListeningTimeline timeline(sentenceSpans(text), 0.1);
  ASSERT_EQ(timeline.sentenceCount(), 2u);
  timeline.startRun(0, kRate);
  std::int64_t pause = 0;
  for (const TextChunk& chunk : chunkTextWithRanges(text, 15)) {
    timeline.addPiece(chunk.begin, chunk.end, pause, 10 * (chunk.end - chunk.begin));
    pause = 30;
  }
  timeline.setHeardFrames(5);
  const auto first = timeline.currentRange();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, 0);
  EXPECT_LT(first->second, 40);  // only the part in the first piece
  EXPECT_EQ(timeline.currentSentence(), 0u);
  timeline.setHeardFrames(static_cast<std::int64_t>(timeline.totalSeconds() * kRate) - 1);
  EXPECT_EQ(timeline.currentSentence(), 1u);
  EXPECT_EQ(timeline.currentRange(), (std::pair<std::int64_t, std::int64_t>{41, 45}));
}

}  // namespace
}  // namespace wendra
