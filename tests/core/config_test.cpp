/*
 * Checks how loadConfig turns a JSON file into a Config and how it fails. Only ae.sample_rate,
 * ae.base_chunk_size, ttl.chunk_compress_factor and ttl.latent_dim are read; every other key is
 * ignored. Each failure case is built by editing one valid document and writing it to disk. The
 * check is then that loadConfig throws an Error in the decoding domain whose code matches and
 * whose description names both the offending key and the file's path. A missing file has its own
 * domain, POSIX with ENOENT, and text that is not JSON is reported as corrupted data.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using nlohmann::json;

// Besides the four read numbers, the document carries keys loadConfig must skip: tts_version,
// ae.encoder, ttl.extra and the whole dp object. Extra keys therefore never cause a failure.
json validConfig() {
  return json::parse(R"({
    "tts_version": "v1",
    "ae": {"sample_rate": 44100, "base_chunk_size": 512, "encoder": {"layers": 4}},
    "ttl": {"chunk_compress_factor": 6, "latent_dim": 24, "extra": [1, 2]},
    "dp": {"anything": true}
  })");
}

// The values asserted here are exactly the ones in validConfig, so any edit to that document must
// be mirrored here.
TEST(ConfigTest, ReadsTheFourNumbersAndIgnoresOtherKeys) {
  test::TempDir dir;
  Config config = loadConfig(dir.write("tts.json", validConfig().dump()));
  EXPECT_EQ(config.ae.sampleRate, 44100);
  EXPECT_EQ(config.ae.baseChunkSize, 512);
  EXPECT_EQ(config.ttl.chunkCompressFactor, 6);
  EXPECT_EQ(config.ttl.latentDim, 24);
}

// Cases are checked in order, and each one mutates a fresh copy of validConfig. A missing key
// gives keyNotFound. A value of the wrong JSON type (object, fraction, string or null) or out of
// range gives typeMismatch. Where a range is broken, the description also carries the "must be a
// positive integer" text.
TEST(ConfigTest, RejectsMissingWrongTypedAndOutOfRangeValues) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    DecodingErrorCode code;
    // Matched as a substring, so a case can pin only the key path or also the start of the range
    // message.
    const char* where;  // expected in the description
  };
  // Range edges taken from the cases: zero and negatives are refused. A sample_rate of 268435456
  // fails, and AcceptsTheLargestValues shows 268435455 passes. A value past the int64 range is
  // only checked for its key path, not for the range wording.
  const Case cases[] = {
      {"no ae", [](json& j) { j.erase("ae"); }, DecodingErrorCode::keyNotFound, "no key \"ae\""},
      {"no ttl", [](json& j) { j.erase("ttl"); }, DecodingErrorCode::keyNotFound, "no key \"ttl\""},
      {"ae not object", [](json& j) { j["ae"] = 44100; }, DecodingErrorCode::typeMismatch, "\"ae\""},
      {"no sample_rate", [](json& j) { j["ae"].erase("sample_rate"); }, DecodingErrorCode::keyNotFound,
       "\"ae\" has no key \"sample_rate\""},
      {"no base_chunk_size", [](json& j) { j["ae"].erase("base_chunk_size"); }, DecodingErrorCode::keyNotFound,
       "\"ae\" has no key \"base_chunk_size\""},
      {"no chunk_compress_factor", [](json& j) { j["ttl"].erase("chunk_compress_factor"); },
       DecodingErrorCode::keyNotFound, "\"ttl\" has no key \"chunk_compress_factor\""},
      {"no latent_dim", [](json& j) { j["ttl"].erase("latent_dim"); }, DecodingErrorCode::keyNotFound,
       "\"ttl\" has no key \"latent_dim\""},
      {"fractional", [](json& j) { j["ae"]["sample_rate"] = 44100.5; }, DecodingErrorCode::typeMismatch,
       "\"ae\" / \"sample_rate\""},
      {"string", [](json& j) { j["ae"]["base_chunk_size"] = "512"; }, DecodingErrorCode::typeMismatch,
       "\"ae\" / \"base_chunk_size\""},
      {"null", [](json& j) { j["ttl"]["latent_dim"] = nullptr; }, DecodingErrorCode::typeMismatch,
       "\"ttl\" / \"latent_dim\""},
      {"zero", [](json& j) { j["ttl"]["chunk_compress_factor"] = 0; }, DecodingErrorCode::typeMismatch,
       "\"ttl\" / \"chunk_compress_factor\" must be a positive integer"},
      {"negative", [](json& j) { j["ae"]["base_chunk_size"] = -512; }, DecodingErrorCode::typeMismatch,
       "\"ae\" / \"base_chunk_size\" must be a positive integer"},
      {"negative rate", [](json& j) { j["ae"]["sample_rate"] = -1; }, DecodingErrorCode::typeMismatch,
       "\"ae\" / \"sample_rate\" must be a positive integer"},
      {"rate too high", [](json& j) { j["ae"]["sample_rate"] = 268435456; }, DecodingErrorCode::typeMismatch,
       "\"ae\" / \"sample_rate\" must be a positive integer"},
      {"chunk size 2^32", [](json& j) { j["ae"]["base_chunk_size"] = 4294967296; }, DecodingErrorCode::typeMismatch,
       "\"ae\" / \"base_chunk_size\" must be a positive integer below"},
      {"compress factor 2^32", [](json& j) { j["ttl"]["chunk_compress_factor"] = 4294967296; },
       DecodingErrorCode::typeMismatch, "\"ttl\" / \"chunk_compress_factor\" must be a positive integer below"},
      {"latent dim 10^15", [](json& j) { j["ttl"]["latent_dim"] = 1000000000000000; }, DecodingErrorCode::typeMismatch,
       "\"ttl\" / \"latent_dim\" must be a positive integer below"},
      {"beyond int64", [](json& j) { j["ttl"]["latent_dim"] = 18446744073709551615ull; },
       DecodingErrorCode::typeMismatch, "\"ttl\" / \"latent_dim\""},
      {"top level array", [](json& j) { j = json::array({1}); }, DecodingErrorCode::typeMismatch, "top level"},
  };
  // One folder serves every case. Each iteration overwrites the same tts.json, so the file on disk
  // always holds the current case's document.
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = validConfig();
    c.change(document);
    const std::string path = dir.write("tts.json", document.dump());
    try {
      loadConfig(path);
      // Reached only if loadConfig returned normally, which for these inputs means the check being
      // tested is missing.
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "App.DecodingError");
      EXPECT_EQ(error.code(), static_cast<long long>(c.code));
      EXPECT_NE(error.description().find(c.where), std::string::npos) << error.description();
      // The description must include the full path written above, not just the file name.
      EXPECT_NE(error.description().find(path), std::string::npos) << error.description();
    }
  }
}

// These are the largest values accepted for each field; the "rate too high" and 2^32 cases above
// sit just past these bounds.
TEST(ConfigTest, AcceptsTheLargestValues) {
  test::TempDir dir;
  json document = validConfig();
  document["ae"]["sample_rate"] = 268435455;
  document["ae"]["base_chunk_size"] = 65536;
  document["ttl"]["chunk_compress_factor"] = 1024;
  document["ttl"]["latent_dim"] = 65536;
  const Config config = loadConfig(dir.write("tts.json", document.dump()));
  EXPECT_EQ(config.ae.sampleRate, 268435455);
  EXPECT_EQ(config.ae.baseChunkSize, 65536);
  EXPECT_EQ(config.ttl.chunkCompressFactor, 1024);
  EXPECT_EQ(config.ttl.latentDim, 65536);
}

// Failing to open the file surfaces as the raw errno in the POSIX domain. Only once the bytes are
// read does a parse failure become a decoding error.
TEST(ConfigTest, MissingFileIsAPosixErrorAndNonJsonIsCorruptData) {
  test::TempDir dir;
  try {
    loadConfig(dir.file("tts.json"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), ENOENT);
  }
  try {
    loadConfig(dir.write("tts.json", "sample_rate = 44100"));
    ADD_FAILURE() << "no error for text that is not JSON";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.DecodingError");
    EXPECT_EQ(error.code(), static_cast<long long>(DecodingErrorCode::dataCorrupted));
  }
}

}  // namespace
}  // namespace wendra
