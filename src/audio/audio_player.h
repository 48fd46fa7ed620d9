#pragma once
// Plays synthesized speech while it is still being produced. A session is opened with the
// synthesizer's sample rate; the producer then hands over one buffer of mono float samples per
// text chunk and finally says that no more will come. The player plays the buffers back to back,
// counts those not yet heard, and closes the session by itself once the producer is finished and
// the last buffer has been heard. `stop` (or a new `start`) cuts a session off at any moment.
// `pause` holds an open session (after a fade of a few milliseconds) and `resume` continues it
// from the next sample; while paused no buffer is heard and none starts.
//
// States: Idle (no session), Playing while feeding, Playing while draining (feeding done, buffers
// still pending); either of the Playing states may be paused. `isPlaying` is true exactly while
// a session is open, paused or not; `isPaused` only while an open session is paused.
//
// Ownership: the player owns its AudioOutput for its whole life and the stream of the open
// session. Threads: construct, call and destroy on the UI thread; every member changes there and
// `isPlayingChanged`, `isPausedChanged` and `bufferHeard` are emitted there. Heard reports arrive on the stream's
// thread and are posted to the UI thread; a report of a session that has since been stopped or replaced is ignored by
// its generation. Destroying the player closes the stream first (which joins the stream's
// thread), so no report can reach a destroyed player.

#include <QObject>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_output.h"

namespace wendra {

// How often the player learns how far a buffer has played: fine enough for a position shown in
// seconds and a highlight that follows sentences, coarse enough to cost nothing.
inline constexpr double kHeardMarkSeconds = 0.1;

class AudioPlayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)

 public:
  explicit AudioPlayer(std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
  ~AudioPlayer() override;

  // Lets the output get ready for the first session in the background (see AudioOutput::prepare).
  void prepare() { output_->prepare(); }

  // Opens a new session at `sampleRate` Hz, cutting off any session still open. Throws
  // SpeechError kAudioFormatErrorMessage when no format exists for the rate (not positive) or the
  // device refuses it, and the output's own Error when the stream cannot be opened or started;
  // after a failure the player is Idle and a later start may succeed.
  void start(std::int64_t sampleRate);

  // Schedules `samples` after everything scheduled before. Ignored without an open session, for an
  // empty list, for more than 2^32 - 1 samples, and when the output refuses the buffer.
  void enqueue(std::vector<float> samples);

  // Declares that the current session gets no more buffers: it closes once every scheduled buffer
  // has been heard, at once if none is pending.
  void finishFeeding();

  // Cuts the current session off at once: silence, queued buffers dropped, their reports ignored.
  // Works the same while paused.
  void stop();

  // Pauses the open session: the sound fades out over a few milliseconds and holds; buffers may
  // still be enqueued. Ignored without a session or while paused. The session's end (a stop, a
  // start, the last buffer heard) leaves the paused state.
  void pause();
  // Continues a paused session from the sample after the last one played. Ignored unless paused.
  void resume();

  bool isPlaying() const { return isPlaying_; }
  bool isPaused() const { return isPaused_; }
  // Buffers of the current session reported heard so far, in enqueue order: buffer number
  // `heard()` (from 0) is the one playing or next to play.
  std::int64_t heard() const { return heard_; }
  // Frames of the current session heard so far: the buffers heard, and the way through the one
  // playing in steps of kHeardMarkSeconds (from the same clock as the heard reports).
  std::int64_t heardFrames() const { return heardFrames_; }
  // Buffers scheduled in the current session and not yet reported heard.
  std::int64_t pending() const { return pending_; }
  // Frames in those buffers: how much audio waits to be heard (the producer paces itself by it).
  std::int64_t unheardFrames() const { return unheardFrameCount_; }
  bool feedingDone() const { return feedingDone_; }
  // Grows by one at every start and every stop; reports count only within their own generation.
  std::int64_t generation() const { return generation_; }

 signals:
  void isPlayingChanged(bool isPlaying);
  void isPausedChanged(bool isPaused);
  // A buffer of the current session has been heard; `heard` is the new count.
  void bufferHeard(std::int64_t heard);
  // heardFrames() moved on: every kHeardMarkSeconds of a buffer, and at its end (after bufferHeard,
  // which already sees the new count).
  void heardFramesChanged(std::int64_t frames);

 private:
  // Closes the open session, if any, and returns to Idle; leaves `generation_` as it is.
  void teardown();
  // UI thread: the job posted for each heard buffer.
  void reportHeard(std::int64_t bufferGeneration);
  void reportPassed(std::int64_t bufferGeneration);
  void setIsPlaying(bool isPlaying);
  void setIsPaused(bool isPaused);

  // First member, so it is destroyed last: streams must be closed before their output goes.
  const std::unique_ptr<AudioOutput> output_;
  bool isPlaying_ = false;
  bool isPaused_ = false;
  // The open session's stream; present exactly while a session is open.
  std::unique_ptr<AudioStream> stream_;
  // The format of the last session that started; it survives teardown.
  std::optional<AudioFormat> format_;
  std::int64_t pending_ = 0;
  std::deque<std::int64_t> unheardFrames_;  // the frame count of each pending buffer, in order
  std::int64_t unheardFrameCount_ = 0;      // their sum
  std::int64_t heard_ = 0;
  std::int64_t markFrames_ = 1;
  std::int64_t heardFrames_ = 0;
  std::int64_t heardPiecesFrames_ = 0;  // the frames of the buffers heard to their end
  bool feedingDone_ = false;
  std::int64_t generation_ = 0;
};

}  // namespace wendra
