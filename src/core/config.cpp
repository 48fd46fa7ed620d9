#include "core/config.h"

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_file.h"

namespace wendra {

namespace {

// The WAV writer accepts rates below this and no more: audio from a faster vocoder could never be
// saved, so such a configuration is refused when it is loaded.
constexpr std::int64_t kSampleRateLimit = 268435456;
// Far above any model's values (a shipped model has 512, 6 and 24), and small enough that the
// pipeline's products (samples per frame, latent channels) stay below 2^31 and cannot overflow.
constexpr std::int64_t kBaseChunkSizeLimit = 65537;
constexpr std::int64_t kChunkCompressFactorLimit = 1025;
constexpr std::int64_t kLatentDimLimit = 65537;

std::int64_t positiveInteger(const nlohmann::json& object, const std::string& objectWhere, const std::string& key,
                             const std::string& path, std::int64_t limit = INT64_MAX) {
  const std::string where = objectWhere + " / \"" + key + "\"";
  const std::int64_t value = requireInt64(requiredMember(object, key, objectWhere, path), where, path);
  if (value <= 0) {
    throw decodingError(DecodingErrorCode::typeMismatch, path, where + " must be a positive integer.");
  }
  if (value >= limit) {
    throw decodingError(DecodingErrorCode::typeMismatch, path,
                        where + " must be a positive integer below " + std::to_string(limit) + ".");
  }
  return value;
}

}  // namespace

Config loadConfig(const std::string& ttsJsonPath) {
  const nlohmann::json document = readJsonFile(ttsJsonPath, kMaxConfigFileBytes);
  const nlohmann::json& ae = requiredMember(document, "ae", "the top level", ttsJsonPath);
  const nlohmann::json& ttl = requiredMember(document, "ttl", "the top level", ttsJsonPath);

  Config config;
  config.ae.sampleRate = positiveInteger(ae, "\"ae\"", "sample_rate", ttsJsonPath, kSampleRateLimit);
  config.ae.baseChunkSize = positiveInteger(ae, "\"ae\"", "base_chunk_size", ttsJsonPath, kBaseChunkSizeLimit);
  config.ttl.chunkCompressFactor =
      positiveInteger(ttl, "\"ttl\"", "chunk_compress_factor", ttsJsonPath, kChunkCompressFactorLimit);
  config.ttl.latentDim = positiveInteger(ttl, "\"ttl\"", "latent_dim", ttsJsonPath, kLatentDimLimit);
  return config;
}

}  // namespace wendra
