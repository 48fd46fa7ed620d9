/*
 * Runs the encoder on its own thread behind a bounded queue. append pushes pieces under mutex_,
 * and encode() pops them one at a time, releasing the lock while a piece is encoded. The first
 * failure is recorded and the rest of the queue dropped. When closing_ is set and the queue is
 * empty the loop ends, and if finishThen left a callback the encoding thread completes the file
 * and reports the outcome. finish and the destructor both go through stop(), which joins that
 * thread.
 */
#include "export/background_writer.h"

#include <algorithm>
#include <utility>

#include "core/error.h"

namespace wendra {

namespace {

Error stoppedError() { return synthesisError(SynthesisErrorCode::stopped, "The audio file was given up."); }

}  // namespace

BackgroundAudioFileWriter::BackgroundAudioFileWriter(std::unique_ptr<AudioFileWriter> writer, std::size_t maxQueued)
    : writer_(std::move(writer)), maxQueued_(maxQueued), thread_([this] { encode(); }) {}

BackgroundAudioFileWriter::~BackgroundAudioFileWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set before stop so that encodePiece returns between slices and a pending finishThen callback
    // gets the stopped error instead of a completed file.
    cancelled_ = true;
    queue_.clear();
  }
  stop();
  writer_.reset();  // unfinished: removes what it wrote
}

void BackgroundAudioFileWriter::append(const std::vector<float>& samples) {
  std::unique_lock lock(mutex_);
  // hasRoom is also true after a failure or a cancel, so a blocked append wakes up and throws
  // rather than waiting.
  changed_.wait(lock, [&] { return hasRoom(); });
  if (failure_) std::rethrow_exception(failure_);
  if (cancelled_) throw stoppedError();
  queue_.push_back(samples);
  changed_.notify_all();
}

void BackgroundAudioFileWriter::finish() {
  stop();  // every queued piece is encoded first
  throwIfStoppedOrFailed();
  writer_->finish();
}

void BackgroundAudioFileWriter::whenReady(std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    if (!hasRoom()) {
      ready_ = std::move(ready);
      return;
    }
  }
  // There is room now: called at once, on the caller's thread, outside the lock.
  ready();
}

void BackgroundAudioFileWriter::finishThen(std::function<void(std::exception_ptr failure)> done) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      finished_ = std::move(done);
      closing_ = true;
      changed_.notify_all();
      return;
    }
  }
  // Already cancelled: answered at once, on the caller's thread.
  done(std::make_exception_ptr(stoppedError()));
}

void BackgroundAudioFileWriter::cancel() {
  std::function<void()> ready;
  std::function<void(std::exception_ptr)> finished;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    closing_ = true;
    queue_.clear();
    // The callbacks are taken under the lock but called after it is released, so a callback that
    // calls into the writer cannot deadlock on mutex_.
    ready = std::exchange(ready_, {});
    finished = std::exchange(finished_, {});
    changed_.notify_all();
  }
  if (ready) ready();
  if (finished) finished(std::make_exception_ptr(stoppedError()));
}

void BackgroundAudioFileWriter::encode() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
    // Closing alone does not end the loop; pieces queued before it are still encoded.
    if (queue_.empty()) break;  // closing, and nothing left
    std::vector<float> piece = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      encodePiece(piece);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // Only the first failure is kept, and the queue is cleared so no later piece is encoded.
    if (failure && !failure_) {
      failure_ = failure;
      queue_.clear();
    }
    changed_.notify_all();
    if (ready_ && hasRoom()) {
      std::function<void()> ready = std::exchange(ready_, {});
      lock.unlock();
      ready();
      lock.lock();
    }
  }
  // A finishThen waits (unless a cancel has already answered it): complete the file here.
  std::function<void(std::exception_ptr)> done = std::exchange(finished_, {});
  if (!done) return;
  std::exception_ptr failure = failure_;
  lock.unlock();
  if (!failure) {
    try {
      // The destructor sets cancelled_ without taking the callback, so this still answers stopped
      // instead of completing the file.
      if (cancelled_) throw stoppedError();
      writer_->finish();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  done(failure);
}

void BackgroundAudioFileWriter::encodePiece(const std::vector<float>& piece) {
  // 40000 samples go out as slices of 16384, 16384 and 7232.
  if (piece.size() <= kSliceSamples) {
    writer_->append(piece);
    return;
  }
  std::vector<float> slice;
  for (std::size_t at = 0; at < piece.size(); at += kSliceSamples) {
    // An atomic, read without mutex_, so a cancel takes effect within one slice.
    if (cancelled_) return;
    const std::size_t end = std::min(piece.size(), at + kSliceSamples);
    slice.assign(piece.begin() + static_cast<std::ptrdiff_t>(at), piece.begin() + static_cast<std::ptrdiff_t>(end));
    writer_->append(slice);
  }
}

void BackgroundAudioFileWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // The check keeps a second stop, after finish, from joining twice.
  if (thread_.joinable()) thread_.join();
}

bool BackgroundAudioFileWriter::hasRoom() const { return queue_.size() < maxQueued_ || failure_ || cancelled_; }

void BackgroundAudioFileWriter::throwIfStoppedOrFailed() {
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  if (cancelled_) throw stoppedError();
}

}  // namespace wendra
