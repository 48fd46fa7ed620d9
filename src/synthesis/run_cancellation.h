#pragma once
// Ends a synthesis early from another thread. The pipeline checks the flag between its model runs
// (between denoising steps too) and hands the ONNX Runtime run options to every run, so `cancel`
// also ends a run already under way at its next operator. A cancelled synthesis fails with the
// "App.SynthesisError" `stopped` error; the caller that cancelled it knows to treat that as a stop.
//
// Ownership: shared between the one who may cancel (the speak job's handle) and the pipeline call
// that honours it. Threads: `cancel` and `isCancelled` from any thread; `runOptions` only on the
// thread running the pipeline. Once cancelled it stays cancelled; a new job makes a new one.

#include <atomic>
#include <memory>

namespace Ort {
struct RunOptions;
}

namespace wendra {

class RunCancellation {
 public:
  RunCancellation();
  ~RunCancellation();
  RunCancellation(const RunCancellation&) = delete;
  RunCancellation& operator=(const RunCancellation&) = delete;

  void cancel() noexcept;
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  // Pass to Ort's Run: ONNX Runtime's terminate flag is set on them by `cancel`.
  const Ort::RunOptions& runOptions() const { return *options_; }

  // Throws the `stopped` error when cancelled.
  void throwIfCancelled() const;

 private:
  std::atomic<bool> cancelled_{false};
  // Behind a pointer so that holders of a cancellation need not see ONNX Runtime's header.
  std::unique_ptr<Ort::RunOptions> options_;
};

}  // namespace wendra
