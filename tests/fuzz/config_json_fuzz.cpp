// The model configuration loader ("tts.json") on arbitrary file contents. It must either return
// numbers the pipeline's frame arithmetic can use or throw the system's Error; any other
// exception escapes and is reported as a crash.

#include <cstdint>

#include "core/config.h"
#include "core/error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendra;
  const std::string path = fuzz::writeScratchFile("tts.json", fuzz::asText(data, size));
  try {
    const Config config = loadConfig(path);
    if (config.ae.sampleRate <= 0 || config.ae.sampleRate >= 268435456 || config.ae.baseChunkSize <= 0 ||
        config.ttl.chunkCompressFactor <= 0 || config.ttl.latentDim <= 0) {
      fuzz::fail("loadConfig accepted a value out of range");
    }
  } catch (const Error&) {
  }
  return 0;
}
