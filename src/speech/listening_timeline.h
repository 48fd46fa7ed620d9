#pragma once
// Where a listener is in a text being spoken, how long has been heard and how long is left, and
// where "previous" and "next" sentence or paragraph lead: the map between the text's sentences and
// the audio heard.
//
// The text is listened to in runs: a run starts at one of its sentences (the start, or where a
// jump led) and plays the pieces of its chunks one after another; the position within a run is
// the player's count of frames heard. Each piece's speech is shared among the sentences its chunk
// holds in proportion to their characters (a sentence's start inside the piece is an estimate), and
// the chunk's pause before it belongs to its first sentence. A sentence not yet synthesized lasts
// its characters times the seconds per character measured so far (an estimate given at the start
// until the first piece arrives); one heard lasts what its audio lasted. So the elapsed time is the
// time of the sentences before the run's first plus what the run has played, and the remaining
// time is the rest of the text's time, both refined as pieces arrive.
//
// Positions in the text are [begin, end) ranges in whatever unit the sentences were given in (the
// window gives UTF-16 code units of the text listened to). Plain value type without Qt; one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/chunker.h"

namespace wendra {

class ListeningTimeline {
 public:
  ListeningTimeline() = default;
  // `sentences` in text order; `secondsPerCharacter` is the estimate until a piece has been measured.
  ListeningTimeline(std::vector<SentenceSpan> sentences, double secondsPerCharacter);

  std::size_t sentenceCount() const { return sentences_.size(); }
  const SentenceSpan& sentence(std::size_t index) const { return sentences_[index]; }

  // A new run starts at sentence `first` (clamped to the last) at `sampleRate` Hz, nothing heard yet.
  void startRun(std::size_t first, std::int64_t sampleRate);
  // The run's next piece: `pauseFrames` of silence, then `speechFrames` of the chunk that covers
  // [begin, end) of the text.
  void addPiece(std::int64_t begin, std::int64_t end, std::int64_t pauseFrames, std::int64_t speechFrames);
  // The player has played `frames` of the run.
  void setHeardFrames(std::int64_t frames) { heardFrames_ = frames; }
  std::int64_t heardFrames() const { return heardFrames_; }

  // The sentence being heard (or, before the first piece arrives, about to be); none without sentences.
  std::optional<std::size_t> currentSentence() const;
  // The part of the text being heard: the current sentence, or the part of it in the piece playing
  // when a long sentence was cut into several chunks.
  std::optional<std::pair<std::int64_t, std::int64_t>> currentRange() const;

  double elapsedSeconds() const;
  double remainingSeconds() const;
  double totalSeconds() const;
  // Seconds of the current sentence heard so far (0 before its audio starts).
  double secondsIntoSentence() const;

  // Where the jumps lead from the current sentence; none where there is nowhere to go. Previous
  // goes back to the start of the current sentence (paragraph) when more than `restartSeconds` of
  // it have been heard, as a player's "previous" does, and to the one before otherwise.
  std::optional<std::size_t> previousSentence(double restartSeconds) const;
  std::optional<std::size_t> nextSentence() const;
  std::optional<std::size_t> previousParagraph(double restartSeconds) const;
  std::optional<std::size_t> nextParagraph() const;
  // The sentence that holds `offset` of the text, or the first one after it; none past the last.
  std::optional<std::size_t> sentenceHolding(std::int64_t offset) const;
  // The sentence under `seconds` from the start of the text (a seek), by the times above.
  std::size_t sentenceAt(double seconds) const;
  // The time from the start of the text to the start of sentence `index`.
  double secondsBefore(std::size_t index) const;

 private:
  // A sentence's share of one piece: where it lies in the run's frames.
  struct Segment {
    std::size_t sentence;
    std::int64_t begin, end;            // in the text
    std::int64_t firstFrame, endFrame;  // in the run
  };

  double secondsOf(std::size_t index) const;
  double secondsPerCharacter() const;
  std::optional<std::size_t> currentSegment() const;

  std::vector<SentenceSpan> sentences_;
  // Per sentence: the seconds and characters measured in the run that measured it last.
  std::vector<double> measuredSeconds_;
  std::vector<std::int64_t> measuredCharacters_;
  std::vector<std::int64_t> measuredInRun_;
  double estimatedSecondsPerCharacter_ = 0.07;
  double allMeasuredSeconds_ = 0;
  std::int64_t allMeasuredCharacters_ = 0;

  std::int64_t run_ = 0;
  std::size_t runFirst_ = 0;
  std::int64_t sampleRate_ = 44100;
  std::vector<Segment> segments_;  // of the current run, in order
  std::int64_t runFrames_ = 0;     // frames of the pieces added to the run
  std::int64_t heardFrames_ = 0;
};

}  // namespace wendra
