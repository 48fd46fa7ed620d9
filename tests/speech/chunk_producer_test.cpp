// The ordered parallel chunk producer on the engine's pipeline of the generated fixture model
// (8000 Hz; voice F1 speaks 0.05 s per normalized character, so every chunk's length in samples
// tells which chunk it is: "<en>" + text + ".</en>" → 400 samples per character).

#include "speech/chunk_producer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;
using test::fixtureOnnxDir;
using test::fixtureVoicePath;

// The engine's real pipeline, watched: how many calls run at once and how many were started.
// Each call takes at least `delay`, so calls that may overlap do.
class WatchedPipeline final : public SharedPipeline {
 public:
  WatchedPipeline(std::shared_ptr<SharedPipeline> real, std::chrono::milliseconds delay)
      : real_(std::move(real)), delay_(delay) {}
  std::int64_t sampleRate() const override { return real_->sampleRate(); }
  std::vector<float> synthesize(const std::string& chunk, const std::string& lang, const std::string& voicePath,
                                std::int64_t steps, float speed, const RunCancellation* cancellation) override {
    ++started;
    const int now = ++running;
    int seen = mostAtOnce.load();
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(delay_);
    struct Leave {
      std::atomic<int>& running;
      ~Leave() { --running; }
    } leave{running};
    // The failing chunk meets a real error of the pipeline: a language it does not know.
    return real_->synthesize(chunk, chunk == failingChunk ? "xx" : lang, voicePath, steps, speed, cancellation);
  }

  std::string failingChunk;
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};

 private:
  std::shared_ptr<SharedPipeline> real_;
  std::chrono::milliseconds delay_;
};

class ChunkProducerTest : public testing::Test {
 protected:
  ChunkProducerTest() {
    testing::internal::CaptureStdout();
    engine_.load(fixtureOnnxDir()).result();
    testing::internal::GetCapturedStdout();
  }

  std::shared_ptr<WatchedPipeline> watched(std::chrono::milliseconds delay) {
    return std::make_shared<WatchedPipeline>(engine_.sharedPipeline().result(), delay);
  }

  static ChunkJob job(std::vector<std::string> chunks, std::string lang = "en") {
    ChunkJob job;
    job.chunks = std::move(chunks);
    job.lang = std::move(lang);
    job.voicePath = fixtureVoicePath("F1");
    job.steps = 2;
    return job;
  }

  SpeechEngine engine_;
};

// "A" → "<en>A.</en>" (11 characters, 4400 samples); each further character adds 400.
std::vector<std::string> chunksOfGrowingLength(std::size_t count) {
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < count; ++i) chunks.push_back(std::string(i + 1, 'a'));
  return chunks;
}

TEST_F(ChunkProducerTest, HandsThePiecesOutInTheOrderOfTheTextWhileSeveralAreMade) {
  auto pipeline = watched(50ms);
  ChunkProducer producer(pipeline, job(chunksOfGrowingLength(12)), 3);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(producer.next().result().size(), 4400u + 400u * i) << "chunk " << i;
  }
  EXPECT_GE(pipeline->mostAtOnce.load(), 2);  // calls of 50 ms each overlap
  EXPECT_LE(pipeline->mostAtOnce.load(), 3);
  EXPECT_EQ(pipeline->started.load(), 12);
}

TEST_F(ChunkProducerTest, StartsNoMoreThanTheWindowAheadOfTheConsumer) {
  auto pipeline = watched(1ms);
  ChunkProducer producer(pipeline, job(chunksOfGrowingLength(40)), 2);
  // How many were started once the workers have nothing left that they may do (slow machines and
  // sanitizers take their time to get there; a worker that went on would show after it).
  auto startedWhenIdle = [&](int atLeast) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while ((pipeline->started.load() < atLeast || pipeline->running.load() > 0) &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(200ms);
    return pipeline->started.load();
  };
  EXPECT_EQ(startedWhenIdle(4), 4);  // window 2 × 2, none taken yet
  producer.next().result();
  producer.next().result();
  EXPECT_EQ(startedWhenIdle(6), 6);
}

TEST_F(ChunkProducerTest, AFailedChunkEndsTheRunAtThatChunk) {
  auto pipeline = watched(5ms);
  pipeline->failingChunk = "aaaa";  // chunk 3
  ChunkProducer producer(pipeline, job(chunksOfGrowingLength(30)), 2);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(producer.next().result().size(), 4400u + 400u * i);
  try {
    producer.next().result();
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.SynthesisError");  // the pipeline's error, unchanged
  }
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (pipeline->running.load() > 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  const int startedWhenItFailed = pipeline->started.load();
  EXPECT_LE(startedWhenItFailed, 4 + 4);  // those handed out, and the window ahead of them
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pipeline->started.load(), startedWhenItFailed);  // nothing started after the failure
}

TEST_F(ChunkProducerTest, DestroyingItStopsTheChunksUnderWayAtOnce) {
  auto pipeline = watched(0ms);
  ChunkJob long_ = job(std::vector<std::string>(8, std::string(280, 'a')));
  long_.steps = 64;
  std::shared_ptr<RunCancellation> cancellation = long_.cancellation;
  const auto started = std::chrono::steady_clock::now();
  {
    ChunkProducer producer(pipeline, std::move(long_), 2);
    while (pipeline->running.load() == 0) std::this_thread::yield();
  }
  EXPECT_TRUE(cancellation->isCancelled());
  EXPECT_EQ(pipeline->running.load(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // not the many seconds of 64 steps × 8
}

TEST(ChunksInFlightTest, AsManyAsFitTheCoresAtLeastOne) {
  EXPECT_EQ(chunksInFlightFor(4, 8), 2u);
  EXPECT_EQ(chunksInFlightFor(1, 8), 8u);
  EXPECT_EQ(chunksInFlightFor(3, 8), 2u);
  EXPECT_EQ(chunksInFlightFor(8, 4), 1u);
  EXPECT_EQ(chunksInFlightFor(0, 1), 1u);
}

}  // namespace
}  // namespace wendra
