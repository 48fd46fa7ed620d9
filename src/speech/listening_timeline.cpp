/*
 * Keeps two kinds of state: per-sentence measurements that last across runs, and the current run's
 * segments, which map frames to text ranges. startRun resets the run and bumps `run_`. addPiece
 * then splits each piece's frames among the sentences it overlaps, appends their segments in frame
 * order and updates the measurements. Time queries add up per-sentence seconds, using the measured
 * time plus an estimate for any unmeasured characters. Position and jump queries start from the
 * segment under `heardFrames_`, found by binary search, so segments must stay sorted by
 * `firstFrame` as addPiece appends them.
 */
#include "speech/listening_timeline.h"

#include <algorithm>

namespace wendra {

ListeningTimeline::ListeningTimeline(std::vector<SentenceSpan> sentences, double secondsPerCharacter)
    : sentences_(std::move(sentences)),
      measuredSeconds_(sentences_.size(), 0.0),
      measuredCharacters_(sentences_.size(), 0),
      measuredInRun_(sentences_.size(), -1),
      estimatedSecondsPerCharacter_(secondsPerCharacter) {}

void ListeningTimeline::startRun(std::size_t first, std::int64_t sampleRate) {
  // Each run gets a new number, so `measuredInRun_` entries from earlier runs no longer match;
  // they start at -1, so even run 1 differs from them.
  ++run_;
  runFirst_ = sentences_.empty() ? 0 : std::min(first, sentences_.size() - 1);
  // A non-positive rate falls back to 44100, so the divisions by `sampleRate_` below never divide
  // by zero.
  sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
  segments_.clear();
  runFrames_ = 0;
  heardFrames_ = 0;
}

void ListeningTimeline::addPiece(std::int64_t begin, std::int64_t end, std::int64_t pauseFrames,
                                 std::int64_t speechFrames) {
  // The sentences the chunk overlaps, with the characters of each inside it.
  std::vector<std::pair<std::size_t, std::pair<std::int64_t, std::int64_t>>> parts;
  std::int64_t characters = 0;
  // Only sentences from the run's first onward are considered, and the scan stops at the first
  // sentence that starts at or after `end`; this relies on the sentences being in text order.
  for (std::size_t i = runFirst_; i < sentences_.size() && sentences_[i].begin < end; ++i) {
    const std::int64_t from = std::max(begin, sentences_[i].begin);
    const std::int64_t to = std::min(end, sentences_[i].end);
    // Sentences ending at or before `begin` have no overlap and are skipped.
    if (to <= from) continue;
    parts.push_back({i, {from, to}});
    characters += to - from;
  }
  const std::int64_t pieceFrames = pauseFrames + speechFrames;
  // With no sentence overlapped, the run's frame count still advances but no segment is added, so
  // heard frames in that stretch map to the previous segment.
  if (parts.empty()) {
    runFrames_ += pieceFrames;  // audio for no sentence still takes its time
    return;
  }
  std::int64_t frame = runFrames_;
  std::int64_t speechGiven = 0;
  std::int64_t charactersGiven = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto [index, range] = parts[k];
    charactersGiven += range.second - range.first;
    // Cumulative shares, so the rounding never loses or adds a frame across the piece.
    const std::int64_t speechUpTo =
        characters > 0 ? static_cast<std::int64_t>(static_cast<double>(speechFrames) * charactersGiven / characters)
                       : speechFrames;
    // The first part also takes the pause, and the last takes whatever speech remains. Example:
    // pause 300, speech 1000, parts of 30 and 70 characters: part 0 gets 300 + 300 = 600 frames,
    // part 1 gets 1000 - 300 = 700, so 1300 in total.
    const std::int64_t frames =
        (k == 0 ? pauseFrames : 0) + (k + 1 == parts.size() ? speechFrames : speechUpTo) - speechGiven;
    speechGiven = k + 1 == parts.size() ? speechFrames : speechUpTo;
    segments_.push_back({index, range.first, range.second, frame, frame + frames});
    frame += frames;

    // A sentence cut over several pieces in one run adds up its measurements here, because after
    // its first piece `measuredInRun_` already equals `run_`.
    if (measuredInRun_[index] != run_) {
      // Synthesized again in this run (a jump back): its new audio replaces what was measured.
      allMeasuredSeconds_ -= measuredSeconds_[index];
      allMeasuredCharacters_ -= measuredCharacters_[index];
      measuredSeconds_[index] = 0;
      measuredCharacters_[index] = 0;
      measuredInRun_[index] = run_;
    }
    const double seconds = static_cast<double>(frames) / static_cast<double>(sampleRate_);
    measuredSeconds_[index] += seconds;
    measuredCharacters_[index] += range.second - range.first;
    allMeasuredSeconds_ += seconds;
    allMeasuredCharacters_ += range.second - range.first;
  }
  // This equals the frame after the last segment just added, so the next piece's segments follow
  // on without a gap.
  runFrames_ += pieceFrames;
}

double ListeningTimeline::secondsPerCharacter() const {
  // The starting estimate is used until some characters have been measured.
  if (allMeasuredCharacters_ <= 0) return estimatedSecondsPerCharacter_;
  return allMeasuredSeconds_ / static_cast<double>(allMeasuredCharacters_);
}

double ListeningTimeline::secondsOf(std::size_t index) const {
  const SentenceSpan& sentence = sentences_[index];
  // A long sentence only partly synthesized gets its measured time plus an estimate for the rest.
  // Example: 200 characters, 120 measured in 6 s, 0.05 s per character: 6 + 80 × 0.05 = 10 s.
  const std::int64_t unmeasured = std::max<std::int64_t>(0, sentence.end - sentence.begin - measuredCharacters_[index]);
  return measuredSeconds_[index] + static_cast<double>(unmeasured) * secondsPerCharacter();
}

double ListeningTimeline::secondsBefore(std::size_t index) const {
  double seconds = 0;
  // A linear sum; an index past the end counts every sentence, which is how totalSeconds gets the
  // whole text.
  for (std::size_t i = 0; i < index && i < sentences_.size(); ++i) seconds += secondsOf(i);
  return seconds;
}

double ListeningTimeline::totalSeconds() const { return secondsBefore(sentences_.size()); }

double ListeningTimeline::elapsedSeconds() const {
  if (sentences_.empty()) return 0;
  return secondsBefore(runFirst_) + static_cast<double>(heardFrames_) / static_cast<double>(sampleRate_);
}

// Clamped at zero, since heard audio can run past an estimated total.
double ListeningTimeline::remainingSeconds() const { return std::max(0.0, totalSeconds() - elapsedSeconds()); }

std::optional<std::size_t> ListeningTimeline::currentSegment() const {
  if (segments_.empty()) return std::nullopt;
  // The last segment that has started; past the audio made so far, the last one.
  auto after = std::upper_bound(segments_.begin(), segments_.end(), heardFrames_,
                                [](std::int64_t frame, const Segment& segment) { return frame < segment.firstFrame; });
  // Heard frames before the first segment's start (for example, audio for no sentence) still count
  // as the first segment.
  if (after == segments_.begin()) return 0;
  return static_cast<std::size_t>(after - segments_.begin() - 1);
}

std::optional<std::size_t> ListeningTimeline::currentSentence() const {
  if (sentences_.empty()) return std::nullopt;
  if (const auto segment = currentSegment()) return segments_[*segment].sentence;
  // Before any piece of the run has a segment, the run's first sentence is the current one.
  return runFirst_;
}

std::optional<std::pair<std::int64_t, std::int64_t>> ListeningTimeline::currentRange() const {
  if (sentences_.empty()) return std::nullopt;
  const auto segment = currentSegment();
  if (!segment) return std::pair{sentences_[runFirst_].begin, sentences_[runFirst_].end};
  // The whole sentence, or the part of a long one that the piece playing holds.
  return std::pair{segments_[*segment].begin, segments_[*segment].end};
}

double ListeningTimeline::secondsIntoSentence() const {
  const auto sentence = currentSentence();
  if (!sentence) return 0;
  for (const Segment& segment : segments_) {
    // The first segment of the sentence in this run is used; its `firstFrame` includes the pause
    // when it led its piece, so the pause counts as time into the sentence.
    if (segment.sentence == *sentence) {
      return std::max<double>(0, static_cast<double>(heardFrames_ - segment.firstFrame)) /
             static_cast<double>(sampleRate_);
    }
  }
  return 0;
}

std::optional<std::size_t> ListeningTimeline::previousSentence(double restartSeconds) const {
  const auto current = currentSentence();
  if (!current) return std::nullopt;
  // Example with `restartSeconds` 3: 5 s into sentence 4 gives 4, while 1 s in gives 3. Sentence 0
  // always gives 0.
  if (secondsIntoSentence() > restartSeconds || *current == 0) return *current;
  return *current - 1;
}

std::optional<std::size_t> ListeningTimeline::nextSentence() const {
  const auto current = currentSentence();
  if (!current || *current + 1 >= sentences_.size()) return std::nullopt;
  return *current + 1;
}

std::optional<std::size_t> ListeningTimeline::previousParagraph(double restartSeconds) const {
  const auto current = currentSentence();
  if (!current) return std::nullopt;
  std::size_t start = *current;
  while (start > 0 && !sentences_[start].startsParagraph) --start;
  // If the current sentence is inside a paragraph, this returns that paragraph's start. At a
  // paragraph start, it stays there when enough has been heard or at sentence 0; otherwise it
  // searches back from the sentence before. Sentence 0 counts as a start even without the flag.
  if (start != *current || secondsIntoSentence() > restartSeconds || start == 0) return start;
  --start;
  while (start > 0 && !sentences_[start].startsParagraph) --start;
  return start;
}

std::optional<std::size_t> ListeningTimeline::nextParagraph() const {
  const auto current = currentSentence();
  if (!current) return std::nullopt;
  for (std::size_t i = *current + 1; i < sentences_.size(); ++i) {
    if (sentences_[i].startsParagraph) return i;
  }
  return std::nullopt;
}

std::size_t ListeningTimeline::sentenceAt(double seconds) const {
  double start = 0;
  for (std::size_t i = 0; i < sentences_.size(); ++i) {
    const double length = secondsOf(i);
    // A negative time gives sentence 0; a time past the total falls through to the last sentence.
    if (seconds < start + length) return i;
    start += length;
  }
  return sentences_.empty() ? 0 : sentences_.size() - 1;
}

std::optional<std::size_t> ListeningTimeline::sentenceHolding(std::int64_t offset) const {
  // Finds the first sentence whose end lies past `offset`, which is the one holding it or the next
  // after a gap; this needs ends in ascending order.
  auto after = std::upper_bound(sentences_.begin(), sentences_.end(), offset,
                                [](std::int64_t at, const SentenceSpan& sentence) { return at < sentence.end; });
  if (after == sentences_.end()) return std::nullopt;
  return static_cast<std::size_t>(after - sentences_.begin());
}

}  // namespace wendra
