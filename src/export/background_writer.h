#pragma once
// An AudioFileWriter that encodes on a thread of its own, so that a compressed export costs the
// synthesis next to nothing: pieces handed to `append` are queued and encoded while the engine
// makes the next ones. (Opus encodes 60 s of speech in about a second of one core: over a long
// text that would otherwise add a fifth to the export's time.)
//
// Owns the wrapped writer and the thread. `append` and `finish` are called from one thread (the
// producer's); the wrapped writer is used by the encoding thread until `finish` has waited for
// it, then by the caller. At most `maxQueued` pieces wait: a producer that outruns the encoder is
// held back rather than filling memory. The encoder's first error is thrown by the next `append`
// or by `finish`. Destroying the writer unfinished drops what is queued and then the wrapped
// writer, which removes its unfinished file.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "export/audio_file_writer.h"

namespace wendra {

class BackgroundAudioFileWriter : public AudioFileWriter {
 public:
  explicit BackgroundAudioFileWriter(std::unique_ptr<AudioFileWriter> writer, std::size_t maxQueued = 8);
  ~BackgroundAudioFileWriter() override;

  void append(const std::vector<float>& samples) override;
  void finish() override;

 private:
  void encode();
  void stop();
  void rethrowFailure();

  std::unique_ptr<AudioFileWriter> writer_;
  const std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> queue_;  // guarded by mutex_
  bool closing_ = false;                  // guarded by mutex_: no more pieces come
  std::exception_ptr failure_;            // guarded by mutex_
  std::thread thread_;                    // last: starts once everything above exists
};

}  // namespace wendra
