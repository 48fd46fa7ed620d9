/*
 * Converts an Ort::Exception into an "ONNXRuntime" Error carrying its error code and message,
 * quoted for rendering.
 */
#include "synthesis/ort_error.h"

#include <string>

namespace wendra {

Error ortError(const Ort::Exception& exception) {
  const long long code = static_cast<long long>(exception.GetOrtErrorCode());
  const std::string message = exception.what();
  return Error("ONNXRuntime", code, message,
               "OrtError(code: " + std::to_string(code) + ", message: " + quotedForRendering(message) + ")");
}

}  // namespace wendra
