#pragma once
// The model configuration "tts.json": the audio and latent sizes the inference pipeline derives
// its frame layout from. Plain values; loadConfig is stateless and may be called from any thread.

#include <cstdint>
#include <string>

namespace wendra {

// "ae": the vocoder's audio settings.
struct AEConfig {
  std::int64_t sampleRate = 0;     // "sample_rate": samples per second of the vocoder's output
  std::int64_t baseChunkSize = 0;  // "base_chunk_size": audio samples per latent frame, before compression
};

// "ttl": the latent settings.
struct TTLConfig {
  std::int64_t chunkCompressFactor = 0;  // "chunk_compress_factor": base chunks folded into one latent frame
  std::int64_t latentDim = 0;            // "latent_dim": latent channels per base chunk
};

struct Config {
  AEConfig ae;
  TTLConfig ttl;
};

// The largest "tts.json" read: the real one has about 8 kB.
inline constexpr std::uint64_t kMaxConfigFileBytes = 1 << 20;

// Reads and decodes the file at `ttsJsonPath`, a regular file of at most kMaxConfigFileBytes. Keys other than the four
// numbers are ignored. Every number must be a positive JSON integer within what a model can sensibly have:
// "sample_rate" below 268435456, "base_chunk_size" and "latent_dim" at most 65536, "chunk_compress_factor" at most
// 1024, so the pipeline's frame arithmetic can neither divide by zero nor overflow. Throws a "POSIX" Error when the
// file cannot be read and an "App.DecodingError" Error when it is not JSON, misses a key or holds a value of the wrong
// type or range.
Config loadConfig(const std::string& ttsJsonPath);

}  // namespace wendra
