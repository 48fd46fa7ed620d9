#pragma once
// One background thread that runs submitted tasks one at a time, in submission order.
//
// Any thread may submit; each submission returns a QFuture for the task's result (or its
// exception, which QFuture::result() and waitForFinished() rethrow). Awaiting the future from a
// Qt event loop (a QCoro coroutine or a QFutureWatcher) resumes the awaiting thread. Destruction runs the tasks still
// queued, then joins the thread, so no caller is left waiting on a future that never completes.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include <QFuture>
#include <QPromise>

#include "core/error.h"

namespace wendra {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  template <typename F>
  auto submit(F task) -> QFuture<std::invoke_result_t<F&>> {
    using Result = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    post([promise, task = std::move(task)]() mutable {
      try {
        if constexpr (std::is_void_v<Result>) {
          task();
        } else {
          promise->addResult(task());
        }
      } catch (...) {
        promise->setException(handedOver(std::current_exception()));
      }
      promise->finish();
    });
    return future;
  }

 private:
  void post(std::function<void()> job);
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wendra
