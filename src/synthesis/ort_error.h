#pragma once
// Turns ONNX Runtime's exceptions into the system's one error type, so that callers above the
// synthesis core never see Ort::Exception. Stateless; any thread.

#include <onnxruntime_cxx_api.h>

#include <utility>

#include "core/error.h"

namespace wendra {

// The "ONNXRuntime" Error for `exception`: code = its OrtErrorCode, description = its message.
Error ortError(const Ort::Exception& exception);

// Runs `f` and returns what it returns; an Ort::Exception thrown inside comes out as ortError().
template <class F>
auto callOrt(F&& f) -> decltype(std::forward<F>(f)()) {
  try {
    return std::forward<F>(f)();
  } catch (const Ort::Exception& exception) {
    throw ortError(exception);
  }
}

}  // namespace wendra
