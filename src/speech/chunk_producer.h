#pragma once
// Synthesizes the chunks of one text several at a time on a loaded pipeline and hands their
// samples out in the order of the text. For writing long texts to files: the file's writer takes
// the pieces one after another while the next ones are already being made.
//
// Memory is bounded: a chunk is started only while fewer than `window` chunks lie between it and
// the next one the consumer has asked for, so at most `window` chunks are in flight or waiting
// to be taken, whatever the length of the text.
//
// Ownership: owns its worker threads and the results not yet handed out; shares the pipeline
// (kept alive while the producer lives) and the cancellation. Threads: one consumer thread calls
// next(); the futures complete on the workers (a QCoro coroutine awaiting one resumes on its own
// thread). Destruction stops starting chunks, cancels the cancellation when chunks are still
// running (the job they belonged to has ended, so they stop at once) and joins the workers.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QFuture>
#include <QPromise>

#include "engine/speech_engine.h"

namespace wendra {

struct ChunkJob {
  std::vector<std::string> chunks;
  std::string lang;
  std::string voicePath;
  std::int64_t steps = 8;
  float speed = 1.0f;
  // Shared with whoever stops the job; a cancelled job's syntheses end at their next operator.
  std::shared_ptr<RunCancellation> cancellation = std::make_shared<RunCancellation>();
};

class ChunkProducer {
 public:
  // Starts at once: up to `inFlight` workers (at least 1), window 2 × inFlight.
  ChunkProducer(std::shared_ptr<SharedPipeline> pipeline, ChunkJob job, std::size_t inFlight);
  ~ChunkProducer();
  ChunkProducer(const ChunkProducer&) = delete;
  ChunkProducer& operator=(const ChunkProducer&) = delete;

  std::size_t size() const { return job_.chunks.size(); }

  // The samples of the next chunk (as SpeechEngine::synthesize gives them), or its error. At most
  // size() calls. After a failed chunk no further chunk is started; their futures end canceled.
  QFuture<std::vector<float>> next();

 private:
  void work();

  const std::shared_ptr<SharedPipeline> pipeline_;
  const ChunkJob job_;
  const std::size_t window_;
  // One per chunk; a promise keeps its samples as long as it lives, so the producer lets go of each
  // once the next one is asked for (a worker finishing it holds its own reference).
  std::vector<std::shared_ptr<QPromise<std::vector<float>>>> results_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t nextToStart_ = 0;  // guarded by mutex_, like the three below
  std::size_t handedOut_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // last: joined before the rest goes
};

// How many chunks to synthesize at once when each run uses `intraOpThreads` threads on a machine
// with `cores` cores: as many as fit side by side, at least 1.
std::size_t chunksInFlightFor(int intraOpThreads, int cores);

}  // namespace wendra
