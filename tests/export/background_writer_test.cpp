// The encoder thread behind the compressed formats, with an inner writer the test holds up at
// will: the queue's bound, the calls that never wait (whenReady, finishThen) and a cancel that
// does not wait for the queue, or even for the rest of a long piece.

#include "export/background_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/error.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

// Records what it is given; every append waits for a permit.
struct GatedWriter : AudioFileWriter {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t permits = 0;
    std::size_t entered = 0;  // appends begun
    std::size_t appends = 0;  // appends done
    std::size_t samples = 0;
    int finishes = 0;
    bool failNextAppend = false;
  };
  explicit GatedWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void append(const std::vector<float>& samples) override {
    std::unique_lock lock(state_->mutex);
    ++state_->entered;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->permits > 0; });
    --state_->permits;
    if (state_->failNextAppend) throw posixError(28, "full.opus");
    ++state_->appends;
    state_->samples += samples.size();
    state_->changed.notify_all();
  }
  void finish() override {
    std::lock_guard lock(state_->mutex);
    ++state_->finishes;
  }
  std::shared_ptr<State> state_;
};

const std::vector<float> kPiece(100, 0.25f);

struct Fixture {
  std::shared_ptr<GatedWriter::State> state = std::make_shared<GatedWriter::State>();
  BackgroundAudioFileWriter writer{std::make_unique<GatedWriter>(state), 2};

  void permit(std::size_t count = 1000) {
    std::lock_guard lock(state->mutex);
    state->permits += count;
    state->changed.notify_all();
  }
  void waitForEntered(std::size_t count) {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->entered >= count; });
  }
  // One piece held inside the encoder and `maxQueued` (2) waiting: full.
  void fill() {
    writer.append(kPiece);
    waitForEntered(1);
    writer.append(kPiece);
    writer.append(kPiece);
  }
};

TEST(BackgroundWriterTest, WhenReadyWaitsForRoomAndFinishThenForEveryPiece) {
  Fixture f;
  bool readyAtOnce = false;
  f.writer.whenReady([&] { readyAtOnce = true; });
  EXPECT_TRUE(readyAtOnce);
  f.fill();
  std::promise<std::thread::id> ready;
  f.writer.whenReady([&] { ready.set_value(std::this_thread::get_id()); });
  std::future<std::thread::id> readyCalled = ready.get_future();
  EXPECT_EQ(readyCalled.wait_for(100ms), std::future_status::timeout);  // full: it waits
  f.permit();
  ASSERT_EQ(readyCalled.wait_for(5s), std::future_status::ready);
  EXPECT_NE(readyCalled.get(), std::this_thread::get_id());  // called by the encoder's thread

  std::promise<std::exception_ptr> finished;
  f.writer.finishThen([&](std::exception_ptr failure) { finished.set_value(failure); });
  std::future<std::exception_ptr> done = finished.get_future();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  std::lock_guard lock(f.state->mutex);
  EXPECT_EQ(f.state->appends, 3u);
  EXPECT_EQ(f.state->finishes, 1);
}

TEST(BackgroundWriterTest, CancelDropsTheQueueAndAnswersEveryoneWaiting) {
  Fixture f;
  f.fill();
  bool readyCalled = false;
  f.writer.whenReady([&] { readyCalled = true; });  // waits: the queue is full
  EXPECT_FALSE(readyCalled);
  std::exception_ptr failure;
  f.writer.cancel();  // from the caller's thread, without waiting for the held encoder
  EXPECT_TRUE(readyCalled);
  f.writer.finishThen([&](std::exception_ptr e) { failure = e; });
  ASSERT_NE(failure, nullptr);
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::stopped));
  }
  EXPECT_THROW(f.writer.append(kPiece), Error);
  f.permit();  // the piece the encoder held ends; nothing queued follows it
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(f.state->mutex);
  EXPECT_LE(f.state->appends, 1u);
  EXPECT_EQ(f.state->finishes, 0);
}

// A long piece goes to the encoder slice by slice, so a cancel ends it within one slice.
TEST(BackgroundWriterTest, CancelStopsInsideALongPiece) {
  Fixture f;
  f.writer.append(std::vector<float>(BackgroundAudioFileWriter::kSliceSamples * 10, 0.25f));
  f.permit(2);
  f.waitForEntered(3);  // the third slice waits
  f.writer.cancel();
  f.permit();
  std::unique_lock lock(f.state->mutex);
  f.state->changed.wait(lock, [&] { return f.state->appends >= 3; });
  lock.unlock();
  std::this_thread::sleep_for(50ms);  // time enough for a fourth slice, were there one
  lock.lock();
  EXPECT_EQ(f.state->samples, BackgroundAudioFileWriter::kSliceSamples * 3);
}

TEST(BackgroundWriterTest, AnEncoderFailureWakesTheWaiterAndReachesFinish) {
  Fixture f;
  f.state->failNextAppend = true;
  f.fill();
  std::promise<void> woke;
  f.writer.whenReady([&] { woke.set_value(); });
  f.permit();
  ASSERT_EQ(woke.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_THROW(f.writer.append(kPiece), Error);
  std::promise<std::exception_ptr> finished;
  f.writer.finishThen([&](std::exception_ptr failure) { finished.set_value(failure); });
  std::future<std::exception_ptr> done = finished.get_future();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_NE(done.get(), nullptr);
  EXPECT_EQ(f.state->finishes, 0);
}

}  // namespace
}  // namespace wendra
