#pragma once
// Everything sd_wendra says to speech-dispatcher goes through one ProtocolWriter: command replies,
// the events of the message being spoken (701 BEGIN, 700 INDEX MARK, 705 AUDIO, 702 END, 703 STOP,
// 704 PAUSE, 706 ICON) and nothing else. Each write is one whole reply or event, so two threads
// never interleave inside one.
//
// The writer also keeps the rules of a message's life: events belong to the message that is
// current; once a message has ended (END, STOP or PAUSE written), later events of it are dropped,
// so a synthesis thread that has not yet noticed a STOP can never write past it. A STOP or PAUSE
// is always preceded by a BEGIN, as the protocol asks.
//
// Ownership: owns nothing but its file descriptor number (the caller keeps the descriptor open).
// Threads: every member may be called from any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace wendra::speechd {

class ProtocolWriter {
 public:
  explicit ProtocolWriter(int fd) : fd_(fd) {}

  // A command's reply: `text` is written as it is (whole lines ending in '\n').
  void reply(std::string_view text);

  // Makes a new message current and returns its id. Only one message is current at a time.
  std::uint64_t beginMessage();
  // Whether `message` is current and has not ended.
  bool isLive(std::uint64_t message) const;
  // Whether a message is current and has not ended.
  bool hasLiveMessage() const;

  // Events of `message`; each returns false (writing nothing) once the message is no longer live.
  // `begin` writes 701 BEGIN the first time only.
  bool begin(std::uint64_t message);
  bool indexMark(std::uint64_t message, std::string_view name);
  bool icon(std::uint64_t message, std::string_view name);
  // One block of 16-bit little-endian mono samples at `sampleRate` (BEGIN first if not yet sent).
  bool audio(std::uint64_t message, const std::vector<std::int16_t>& samples, std::int64_t sampleRate);

  enum class Ending { end, stopped, paused };
  // Ends `message` with END, STOP or PAUSE (BEGIN first if it was never sent). False when it had
  // already ended or is not current.
  bool finish(std::uint64_t message, Ending ending);
  // Ends the current message with `ending`, whichever it is; false when none is live.
  bool finishCurrent(Ending ending);

  // False once a write has failed (the server has gone away).
  bool healthy() const;

 private:
  bool writeLocked(std::string_view bytes);
  // "CODE-name\nCODE TEXT\n" for a live `message`: the index mark and icon events.
  bool namedEvent(std::uint64_t message, std::string_view code, std::string_view name, std::string_view text);
  bool finishLocked(Ending ending);

  const int fd_;
  mutable std::mutex mutex_;
  std::uint64_t current_ = 0;  // 0: no message yet
  bool live_ = false;
  bool begun_ = false;
  bool failed_ = false;
};

// The 705 AUDIO payload encoding: every '\n' and 0x7D byte becomes 0x7D followed by the byte with
// its bit 5 inverted.
std::string escapeAudioBytes(std::string_view bytes);
// Its inverse; used by the tests that read the module's output.
std::string unescapeAudioBytes(std::string_view bytes);

}  // namespace wendra::speechd
