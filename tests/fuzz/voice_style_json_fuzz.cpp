// The voice-style loader on arbitrary file contents, as one voice and as a batch of the same file
// twice. It throws the system's Error or returns two tensors whose shapes agree with the batch.

#include <cstdint>

#include "core/error.h"
#include "fuzz_support.h"
#include "synthesis/voice_style.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendra;
  const std::string path = fuzz::writeScratchFile("voice.json", fuzz::asText(data, size));
  for (std::int64_t batch : {1, 2}) {
    try {
      const Style style = loadVoiceStyle(std::vector<std::string>(static_cast<std::size_t>(batch), path), false);
      for (const Ort::Value* tensor : {&style.ttl, &style.dp}) {
        const std::vector<std::int64_t> shape = tensor->GetTensorTypeAndShapeInfo().GetShape();
        if (shape.size() != 3 || shape[0] != batch || shape[1] <= 0 || shape[2] <= 0) {
          fuzz::fail("a style tensor with an unexpected shape");
        }
      }
    } catch (const Error&) {
    }
  }
  return 0;
}
