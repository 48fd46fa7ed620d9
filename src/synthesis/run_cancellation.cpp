#include "synthesis/run_cancellation.h"

#include <onnxruntime_cxx_api.h>

#include "core/error.h"
#include "synthesis/ort_error.h"

namespace wendra {

RunCancellation::RunCancellation() : options_(callOrt([] { return std::make_unique<Ort::RunOptions>(); })) {}

RunCancellation::~RunCancellation() = default;

void RunCancellation::cancel() noexcept {
  cancelled_.store(true, std::memory_order_release);
  // ONNX Runtime documents the terminate flag as the way to end runs in progress from another
  // thread; it cannot fail on a valid options object.
  try {
    options_->SetTerminate();
  } catch (...) {
  }
}

void RunCancellation::throwIfCancelled() const {
  if (isCancelled()) throw synthesisError(SynthesisErrorCode::stopped, "The synthesis was stopped.");
}

}  // namespace wendra
