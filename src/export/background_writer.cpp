#include "export/background_writer.h"

#include <utility>

namespace wendra {

BackgroundAudioFileWriter::BackgroundAudioFileWriter(std::unique_ptr<AudioFileWriter> writer, std::size_t maxQueued)
    : writer_(std::move(writer)), maxQueued_(maxQueued), thread_([this] { encode(); }) {}

BackgroundAudioFileWriter::~BackgroundAudioFileWriter() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  stop();
  writer_.reset();  // unfinished: removes what it wrote
}

void BackgroundAudioFileWriter::append(const std::vector<float>& samples) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < maxQueued_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  queue_.push_back(samples);
  changed_.notify_all();
}

void BackgroundAudioFileWriter::finish() {
  stop();  // every queued piece is encoded first
  rethrowFailure();
  writer_->finish();
}

void BackgroundAudioFileWriter::encode() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;  // closing, and nothing left
    std::vector<float> piece = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      writer_->append(piece);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      failure_ = failure;
      queue_.clear();
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

void BackgroundAudioFileWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundAudioFileWriter::rethrowFailure() {
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace wendra
