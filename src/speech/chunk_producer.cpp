/*
 * Runs a fixed pool of workers that claim chunk indices in order under one mutex, synthesize
 * outside it, and complete that chunk's already started promise; next() hands those futures out in
 * index order and moves the window that lets workers start more.
 */
#include "speech/chunk_producer.h"

#include <algorithm>
#include <exception>

#include "core/error.h"

namespace wendra {

ChunkProducer::ChunkProducer(std::shared_ptr<SharedPipeline> pipeline, ChunkJob job, std::size_t inFlight)
    : pipeline_(std::move(pipeline)),
      job_(std::move(job)),
      window_(2 * std::max<std::size_t>(1, inFlight)),
      results_(job_.chunks.size()) {
  for (auto& result : results_) {
    result = std::make_shared<QPromise<std::vector<float>>>();
    result->start();
  }
  // No more workers than chunks; an empty text starts none.
  const std::size_t workers = std::min(std::max<std::size_t>(1, inFlight), job_.chunks.size());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ChunkProducer::~ChunkProducer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Cancels only while a synthesis is under way; idle workers see stopping_ after the notify.
    if (running_ > 0) job_.cancellation->cancel();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // The promises of chunks never started end canceled as they are destroyed.
}

QFuture<std::vector<float>> ChunkProducer::next() {
  std::lock_guard lock(mutex_);
  // The consumer has taken the previous chunk's samples.
  if (handedOut_ > 0) results_[handedOut_ - 1].reset();
  QFuture<std::vector<float>> future = results_.at(handedOut_)->future();
  ++handedOut_;
  wake_.notify_all();
  return future;
}

void ChunkProducer::work() {
  for (;;) {
    std::size_t index = 0;
    std::shared_ptr<QPromise<std::vector<float>>> result;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock,
                 [&] { return stopping_ || nextToStart_ >= results_.size() || nextToStart_ < handedOut_ + window_; });
      if (stopping_ || nextToStart_ >= results_.size()) return;
      index = nextToStart_++;
      result = results_[index];
      ++running_;
    }
    std::vector<float> samples;
    std::exception_ptr failure;
    try {
      samples = pipeline_->synthesize(job_.chunks[index], job_.lang, job_.voicePath, job_.steps, job_.speed,
                                      job_.cancellation.get());
    } catch (...) {
      failure = std::current_exception();
    }
    {
      // Stopped before the consumer can see the failure, so nothing starts after it.
      std::lock_guard lock(mutex_);
      --running_;
      if (failure) stopping_ = true;
    }
    if (failure) {
      wake_.notify_all();
      result->setException(handedOver(failure));
    } else {
      result->addResult(std::move(samples));
    }
    result->finish();
  }
}

std::size_t chunksInFlightFor(int intraOpThreads, int cores) {
  // Integer division, e.g. 4 intra-op threads on 10 cores gives 2; intraOpThreads below 1 counts
  // as 1, and any result below 1 becomes 1.
  return static_cast<std::size_t>(std::max(1, cores / std::max(1, intraOpThreads)));
}

}  // namespace wendra
