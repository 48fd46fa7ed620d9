#pragma once
// Speaks the messages the module accepts, one at a time, on a thread of its own: cuts the text
// into the window's chunks as it goes (MessageSteps), has the engine synthesize them one ahead of
// the one being sent, and hands the audio to speech-dispatcher in small 705 AUDIO blocks with the
// marks in between, so the server plays the first chunk while the next is synthesized and reports
// each mark when its audio has been played. Short messages (CHAR, KEY, a word or two) go through
// the utterance cache.
//
// Stopping: the module ends the message on the protocol itself (ProtocolWriter::finishCurrent)
// and calls `cancel`, which ends the synthesis under way through its RunCancellation; from then on
// nothing of the old message reaches the server, and the thread is free for the next message as
// soon as the engine has returned.
//
// Pausing: speech-dispatcher plays what it has received in order and pauses its own playback at
// the first "__spd_" mark it reaches after the PAUSE; it then resends the message from that mark.
// So `pause` lets the message go on up to and including the next "__spd_" mark and then ends it
// with 704 PAUSE; a message with no such mark left is spoken to its END.
//
// Ownership: the speaker owns its thread; it borrows the engine, the writer and the cache, which
// must outlive it. Threads: `speak` and `cancel` are called from the module's command thread; the
// destructor cancels what is under way and joins the thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/speech_engine.h"
#include "speechd/protocol_writer.h"
#include "speechd/ssml_text.h"
#include "speechd/utterance_cache.h"

namespace wendra::speechd {

struct Message {
  enum class Kind { text, character, key, icon };
  std::uint64_t id = 0;  // the writer's message id
  Kind kind = Kind::text;
  std::vector<SsmlPiece> pieces;  // for a character, key or icon: one text piece, already in words
  std::string language;
  std::string voice;
  double speed = 1.05;
  int rate = 0;  // the SET value the speed came from; part of the cache key
  float gain = 1.0f;
};

struct SpeakerSetup {
  std::string modelsDir;  // holds onnx/ (loaded by the engine) and voice_styles/
  std::int64_t steps = 8;
  std::int64_t sampleRate = 44100;
};

class Speaker {
 public:
  Speaker(SpeechEngine& engine, ProtocolWriter& writer, UtteranceCache& cache, SpeakerSetup setup);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Queues `message`; it starts as soon as the one before has let go of the thread.
  void speak(Message message);
  // Ends the synthesis of the message under way (and drops one still waiting).
  void cancel();
  // Ends the current (or waiting) message at its next "__spd_" mark with 704 PAUSE.
  void pause();

  // Messages of at most this many bytes, without marks and in one chunk, are cached.
  static constexpr std::size_t kShortMessageBytes = 48;
  // How far synthesis may run ahead of the audio's playing time: beyond it the speaker waits, so a
  // long text does not take the CPU from the server's audio while there is plenty to play.
  static constexpr double kSynthesisLeadSeconds = 8.0;
  // Samples per 705 AUDIO block: about 46 ms at 44.1 kHz, so the server can cut playback short.
  static constexpr std::size_t kBlockSamples = 2048;

 private:
  void run();
  void perform(const Message& message, const std::shared_ptr<RunCancellation>& cancellation);
  bool speakShort(const Message& message, const std::string& text,
                  const std::shared_ptr<RunCancellation>& cancellation);
  bool sendSamples(const Message& message, const std::vector<float>& samples);
  // Waits while the audio sent runs more than kSynthesisLeadSeconds ahead of its playing time;
  // returns at once on a cancellation or a pause request.
  void waitForPlayback(const std::shared_ptr<RunCancellation>& cancellation);
  QFuture<std::vector<float>> synthesize(const Message& message, const std::string& text,
                                         const std::shared_ptr<RunCancellation>& cancellation);

  SpeechEngine& engine_;
  ProtocolWriter& writer_;
  UtteranceCache& cache_;
  const SpeakerSetup setup_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Message> next_;
  std::shared_ptr<RunCancellation> nextCancellation_;
  std::shared_ptr<RunCancellation> current_;  // the running message's
  bool quitting_ = false;
  // Set by `pause` for the message under way or waiting; cleared when the next one is queued.
  std::atomic<bool> pauseRequested_{false};
  // The running message's audio clock (speaker thread only): when its first block went out and
  // how many samples have gone since.
  std::chrono::steady_clock::time_point audioStart_;
  std::int64_t samplesSent_ = 0;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace wendra::speechd
