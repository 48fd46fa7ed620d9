// The serial worker's hand-off of a failed task to the thread that reads its future.
//
// The reader here comes late on purpose: it reads only once the failure is stored, so it never
// waits on the future (a wait would synchronise the two threads through the future's condition
// variable, which ThreadSanitizer sees). What is left is the lock inside QtCore that TSan cannot
// see; under `make test-tsan` these tests fail if the error is not marked as handed over.

#include "engine/serial_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/error.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

template <typename T>
void waitUntilStored(const QFuture<T>& future) {
  while (!future.isFinished()) std::this_thread::sleep_for(1ms);
}

template <typename Read>
Error errorReadBy(Read read) {
  try {
    read();
  } catch (const Error& error) {
    return error;  // a copy, as the window and the tool keep it
  }
  ADD_FAILURE() << "no error";
  return Error("", 0, "", "");
}

TEST(SerialWorkerTest, AFailureReadAfterTheTaskEndedArrivesWhole) {
  SerialWorker worker;
  QFuture<int> withResult = worker.submit(
      []() -> int { throw synthesisError(SynthesisErrorCode::invalidArgument, "The first task fails."); });
  QFuture<void> withoutResult =
      worker.submit([] { throw synthesisError(SynthesisErrorCode::stopped, "The second task fails."); });
  waitUntilStored(withResult);
  waitUntilStored(withoutResult);

  const Error first = errorReadBy([&] { withResult.result(); });
  EXPECT_EQ(first.domain(), "App.SynthesisError");
  EXPECT_EQ(first.code(), static_cast<long long>(SynthesisErrorCode::invalidArgument));
  EXPECT_EQ(first.description(), "The first task fails.");
  EXPECT_EQ(first.rendering(), "SynthesisError.invalidArgument(\"The first task fails.\")");

  const Error second = errorReadBy([&] { withoutResult.waitForFinished(); });
  EXPECT_EQ(second.code(), static_cast<long long>(SynthesisErrorCode::stopped));
  EXPECT_STREQ(second.what(), "The second task fails.");
}

TEST(SerialWorkerTest, AnExceptionOfAnotherTypeArrivesAsItIsAndReadsAsAnUnexpectedError) {
  SerialWorker worker;
  QFuture<int> future = worker.submit([]() -> int { throw std::runtime_error("not one of ours"); });
  waitUntilStored(future);
  try {
    future.result();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error&) {
    const Error error = currentExceptionAsError();  // as the window and the tool read it
    EXPECT_EQ(error.domain(), "App.UnexpectedError");
    EXPECT_EQ(error.description(), "not one of ours");
  }
}

}  // namespace
}  // namespace wendra
