/*
 * Tests loadVoiceStyle, which reads one or more voice-style JSON files and stacks them into the
 * two float ONNX Runtime tensors of a Style. Each file has "style_ttl" and "style_dp" components,
 * each with three-level "data", "dims" and "type". The first file's inner dims fix the shape for
 * every file, and the leading dimension is the number of files. voiceStyle builds a valid file
 * whose values reveal where they came from. Tests change copies of it, write them to a temporary
 * folder, and check the shapes and values, or the error's domain, code and description, plus the
 * count line printed in verbose mode.
 */
#include "synthesis/voice_style.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A voice style with "style_ttl" dims [1, 2, 3] holding first … first + 5 and "style_dp" dims [1, 1, 2]
// holding -first and first / 2, so every value tells which file and position it came from.
json voiceStyle(float first) {
  const float f = first;
  // The nesting of each "data" array matches its "dims": 1×2×3 for ttl and 1×1×2 for dp.
  return json{
      {"style_ttl",
       {{"data", json::array({json::array({json::array({f, f + 1, f + 2}), json::array({f + 3, f + 4, f + 5})})})},
        {"dims", {1, 2, 3}},
        {"type", "float32"}}},
      {"style_dp",
       {{"data", json::array({json::array({json::array({-f, f / 2})})})}, {"dims", {1, 1, 2}}, {"type", "float32"}}},
  };
}

// The shape comes from the tensor's type info in ONNX Runtime.
std::vector<std::int64_t> shapeOf(const Ort::Value& tensor) { return tensor.GetTensorTypeAndShapeInfo().GetShape(); }

// This copies GetElementCount floats from the tensor's buffer, so it reads only float tensors
// correctly.
std::vector<float> valuesOf(const Ort::Value& tensor) {
  const float* data = tensor.GetTensorData<float>();
  return {data, data + tensor.GetTensorTypeAndShapeInfo().GetElementCount()};
}

// The loaded ttl is 1×2×3 even though dims[0] was set to 7: the leading size is the file count,
// not the file's own entry 0.
TEST(VoiceStyleTest, OneFileGivesItsInnerShapeWithBatchOne) {
  json style = voiceStyle(1);
  style["name"] = "F1";                           // extra keys are ignored at the top level
  style["style_ttl"]["comment"] = {{"x", 1}};     // ... and inside a component
  style["style_ttl"]["dims"] = {7, 2, 3};         // entry 0 does not set the batch size
  style["style_dp"]["type"] = "anything at all";  // "type" is not interpreted
  test::TempDir dir;
  Style loaded = loadVoiceStyle({dir.write("F1.json", style.dump())}, false);

  EXPECT_TRUE(loaded.ttl.IsTensor());
  EXPECT_EQ(loaded.ttl.GetTensorTypeAndShapeInfo().GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  EXPECT_THAT(shapeOf(loaded.ttl), ElementsAre(1, 2, 3));
  EXPECT_THAT(valuesOf(loaded.ttl), ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_THAT(shapeOf(loaded.dp), ElementsAre(1, 1, 2));
  EXPECT_THAT(valuesOf(loaded.dp), ElementsAre(-1, 0.5f));
}

// The second file's values 10…15 follow the first file's 1…6. ttl's shape is 2 (files) × 2 × 3
// (from the first file's dims), and dp holds -1, 0.5, then -10, 10/2 = 5.
TEST(VoiceStyleTest, SeveralFilesStackInOrder) {
  test::TempDir dir;
  json second = voiceStyle(10);
  second["style_ttl"]["dims"] = {1, 3, 2};  // later files' dims are not used: the first file's shape wins
  second["style_dp"]["dims"] = {1, 2};      // not even looked at
  Style loaded = loadVoiceStyle({dir.write("a.json", voiceStyle(1).dump()), dir.write("b.json", second.dump())}, false);

  EXPECT_THAT(shapeOf(loaded.ttl), ElementsAre(2, 2, 3));
  EXPECT_THAT(valuesOf(loaded.ttl), ElementsAreArray<float>({1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15}));
  EXPECT_THAT(shapeOf(loaded.dp), ElementsAre(2, 1, 2));
  EXPECT_THAT(valuesOf(loaded.dp), ElementsAre(-1, 0.5f, -10, 5));
}

// The count is the number of paths passed, so three copies of one path print 3. Nothing is printed
// when verbose is false.
TEST(VoiceStyleTest, VerbosePrintsTheCountAndAnEmptyLine) {
  test::TempDir dir;
  const std::string path = dir.write("a.json", voiceStyle(1).dump());

  testing::internal::CaptureStdout();
  loadVoiceStyle({path, path, path}, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loaded 3 voice styles\n\n");

  testing::internal::CaptureStdout();
  loadVoiceStyle({path}, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Each case breaks one copy of a valid file. breakFirst puts the broken file first, for the checks
// that use the first file's dims to set the expected shape; otherwise it comes second. Every
// description must contain both the detail and the broken file's path.
TEST(VoiceStyleTest, RejectsBrokenFiles) {
  struct Case {
    const char* name;
    std::function<void(json&)> breakSecondFile;  // the first file stays valid unless `breakFirst`
    bool breakFirst;
    const char* domain;
    long long code;
    const char* detail;  // expected in the description
  };
  constexpr auto decoding = "App.DecodingError";
  constexpr auto synthesis = "App.SynthesisError";
  const auto keyNotFound = static_cast<long long>(DecodingErrorCode::keyNotFound);
  const auto typeMismatch = static_cast<long long>(DecodingErrorCode::typeMismatch);
  const auto invalidStyle = static_cast<long long>(SynthesisErrorCode::invalidStyle);
  // The last two cases check value counts against the first file's dims: [5, 6] in place of [4, 5,
  // 6] leaves 5 of 6 values, and adding [7, 8] to dp gives 4 where 1×1×2 = 2 are expected.
  const Case cases[] = {
      {"no style_dp", [](json& j) { j.erase("style_dp"); }, false, decoding, keyNotFound, "style_dp"},
      {"no data", [](json& j) { j["style_ttl"].erase("data"); }, false, decoding, keyNotFound, "data"},
      {"no dims", [](json& j) { j["style_dp"].erase("dims"); }, false, decoding, keyNotFound, "dims"},
      {"no type", [](json& j) { j["style_ttl"].erase("type"); }, false, decoding, keyNotFound, "type"},
      {"type not a string", [](json& j) { j["style_ttl"]["type"] = 32; }, false, decoding, typeMismatch, "type"},
      {"dims of floats",
       [](json& j) {
         // A fractional entry in dims is a type mismatch, and the description locates it by key
         // path and index [1].
         j["style_dp"]["dims"] = {1, 1.5, 2};
       },
       false, decoding, typeMismatch, "\"style_dp\" / \"dims\" / [1]"},
      {"flat data", [](json& j) { j["style_ttl"]["data"] = json::parse("[1, 2, 3, 4, 5, 6]"); }, false, decoding,
       typeMismatch, "\"style_ttl\" / \"data\" / [0]"},
      {"two-level data", [](json& j) { j["style_ttl"]["data"] = json::parse("[[1, 2, 3, 4, 5, 6]]"); }, false, decoding,
       typeMismatch, "\"style_ttl\" / \"data\" / [0] / [0]"},
      {"four-level data", [](json& j) { j["style_dp"]["data"] = json::parse("[[[[1], [2]]]]"); }, false, decoding,
       typeMismatch, "\"style_dp\" / \"data\" / [0] / [0] / [0]"},
      {"string value", [](json& j) { j["style_dp"]["data"][0][0][1] = "2"; }, false, decoding, typeMismatch,
       "\"style_dp\" / \"data\" / [0] / [0] / [1]"},
      {"value beyond float", [](json& j) { j["style_dp"]["data"][0][0][1] = 1e300; }, false, decoding, typeMismatch,
       "\"style_dp\" / \"data\" / [0] / [0] / [1]"},
      {"dims too short (first)",
       [](json& j) {
         j["style_ttl"]["dims"] = {2, 3};
       },
       true, synthesis, invalidStyle, "at least 3"},
      {"zero inner dim",
       [](json& j) {
         j["style_dp"]["dims"] = {1, 0, 2};
       },
       true, synthesis, invalidStyle, "positive"},
      {"overflowing dims",
       [](json& j) {
         // 2^32 × 2^32 = 2^64 does not fit in int64, so the product is reported as too large.
         j["style_ttl"]["dims"] = {1, 4294967296, 4294967296};
       },
       true, synthesis, invalidStyle, "too large"},
      {"huge dims",
       [](json& j) {
         // 2^29 × 2^30 = 2^59 fits in int64, so this fails only on the count check, whose message
         // names the 6 values the data holds.
         j["style_ttl"]["dims"] = {1, 1 << 29, 1 << 30};
       },
       true, synthesis, invalidStyle, "6 values"},
      {"too few values (first)", [](json& j) { j["style_ttl"]["data"][0][1] = json::parse("[5, 6]"); }, true, synthesis,
       invalidStyle, "holds 5 values in \"style_ttl\" / \"data\"; 6 were expected"},
      {"too many values (later)", [](json& j) { j["style_dp"]["data"][0].push_back(json::parse("[7, 8]")); }, false,
       synthesis, invalidStyle, "holds 4 values in \"style_dp\" / \"data\"; 2 were expected"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json broken = voiceStyle(1);
    c.breakSecondFile(broken);
    const std::string good = dir.write("good.json", voiceStyle(1).dump());
    const std::string bad = dir.write("bad.json", broken.dump());
    // The valid file is rewritten on every iteration, so the pair always holds one good file and
    // one broken one.
    const std::vector<std::string> paths = c.breakFirst ? std::vector{bad, good} : std::vector{good, bad};
    try {
      loadVoiceStyle(paths, false);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), c.domain) << error.description();
      EXPECT_EQ(error.code(), c.code) << error.description();
      EXPECT_THAT(error.description(), HasSubstr(c.detail));
      EXPECT_THAT(error.description(), HasSubstr(bad));
    }
  }
}

// A missing file after a good one reports POSIX ENOENT, truncated JSON reports dataCorrupted, and
// an empty path list reports invalidArgument.
TEST(VoiceStyleTest, UnreadableFilesAndAnEmptyListFail) {
  test::TempDir dir;
  const std::string good = dir.write("good.json", voiceStyle(1).dump());
  try {
    loadVoiceStyle({good, dir.file("missing.json")}, false);
    ADD_FAILURE() << "no error for a missing file";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), ENOENT);
  }
  try {
    loadVoiceStyle({dir.write("bad.json", "{\"style_ttl\": ")}, false);
    ADD_FAILURE() << "no error for text that is not JSON";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.DecodingError");
    EXPECT_EQ(error.code(), static_cast<long long>(DecodingErrorCode::dataCorrupted));
  }
  try {
    loadVoiceStyle({}, false);
    ADD_FAILURE() << "no error for an empty list";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.SynthesisError");
    EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::invalidArgument));
  }
}

}  // namespace
}  // namespace wendra
