#pragma once
// An AudioFileWriter that encodes on a thread of its own, so that a compressed export costs the
// synthesis next to nothing: pieces handed to `append` are queued and encoded while the engine
// makes the next ones. (Opus encodes 60 s of speech in about a second of one core: over a long
// text that would otherwise add a fifth to the export's time.)
//
// Owns the wrapped writer and the thread. One thread at a time calls it (the producer's); the
// wrapped writer is used by the encoding thread only, or by the caller after `finish` has waited
// for that thread. At most `maxQueued` pieces wait: a producer that outruns the encoder is held
// back rather than filling memory — `append` waits for room, or, for a caller that must not wait
// (the window's UI thread, the tool's event loop that answers Ctrl+C), `whenReady` says when there
// is room and `finishThen` completes the file on the encoding thread. `cancel` drops what is queued
// and stops the encoding within one slice of audio (kSliceSamples). The encoder's first error is
// thrown by the next `append` or `finish` (or handed to `finishThen`'s callback). Destroying the
// writer unfinished drops what is queued, waits for the slice being encoded, and then destroys
// the wrapped writer, which removes its unfinished file.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "export/audio_file_writer.h"

namespace wendra {

class BackgroundAudioFileWriter : public AudioFileWriter {
 public:
  // Samples encoded between two looks at `cancel`: a few milliseconds of any encoder's time.
  static constexpr std::size_t kSliceSamples = 16384;

  explicit BackgroundAudioFileWriter(std::unique_ptr<AudioFileWriter> writer, std::size_t maxQueued = 8);
  ~BackgroundAudioFileWriter() override;

  void append(const std::vector<float>& samples) override;
  void finish() override;
  void whenReady(std::function<void()> ready) override;
  void finishThen(std::function<void(std::exception_ptr failure)> done) override;
  void cancel() override;

 private:
  void encode();
  // Encodes one piece slice by slice, up to a cancel.
  void encodePiece(const std::vector<float>& piece);
  void stop();
  bool hasRoom() const;  // with mutex_ held
  void throwIfStoppedOrFailed();

  std::unique_ptr<AudioFileWriter> writer_;
  const std::size_t maxQueued_;
  std::atomic<bool> cancelled_{false};  // also read between slices without the lock
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> queue_;  // guarded by mutex_, like the four below
  bool closing_ = false;                  // no more pieces come
  std::exception_ptr failure_;
  std::function<void()> ready_;                       // waits for room
  std::function<void(std::exception_ptr)> finished_;  // set by finishThen until called
  std::thread thread_;                                // last: starts once everything above exists
};

}  // namespace wendra
