// The list of required model files, the completeness rule and the per-user paths.

#include "core/model_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnvironment;

// With exactOnly set, only files whose size must match exactly are added. Otherwise every listed
// size is summed.
std::int64_t sum(const std::vector<ModelFile>& files, bool exactOnly) {
  std::int64_t total = 0;
  for (const ModelFile& file : files) {
    if (file.exact || !exactOnly) total += file.size;
  }
  return total;
}

// The list is static: repeated calls return the same object. The six exact files come first, then
// the ten voices in F1–F5, M1–M5 order.
TEST(ModelStore, ListsTheSixExactFilesThenTenVoiceStylesInDownloadOrder) {
  const std::vector<ModelFile>& files = ModelStore::files();
  ASSERT_EQ(files.size(), 16u);
  EXPECT_EQ(&files, &ModelStore::files());
  // The two totals differ by 2920000, which is the ten voice styles at 292000 bytes each.
  EXPECT_EQ(sum(files, true), 398361202);
  EXPECT_EQ(sum(files, false), 401281202);

  const char* exact[] = {"onnx/duration_predictor.onnx",
                         "onnx/text_encoder.onnx",
                         "onnx/vector_estimator.onnx",
                         "onnx/vocoder.onnx",
                         "onnx/tts.json",
                         "onnx/unicode_indexer.json"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(files[i].path, exact[i]);
    EXPECT_TRUE(files[i].exact) << files[i].path;
  }
  const char* voices[] = {"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"};
  for (std::size_t i = 0; i < 10; ++i) {
    const ModelFile& file = files[6 + i];
    EXPECT_EQ(file.path, "voice_styles/" + std::string(voices[i]) + ".json");
    EXPECT_EQ(file.size, 292000);
    EXPECT_FALSE(file.exact) << file.path;
  }
}

// An exact file is complete only at exactly its listed size. 8253 passes for tts.json, while one
// byte less or more fails. A voice style is complete above 100000 bytes whatever its listed size.
// A voice listed at 50000 is still incomplete at 50000 and complete at 100001.
TEST(ModelStore, ExactFilesNeedTheirSizeAndVoiceStylesMoreThan100000Bytes) {
  const ModelFile& ttsJson = ModelStore::files()[4];  // exact, 8253 bytes
  const ModelFile& voice = ModelStore::files()[6];    // listed with 292000 bytes
  const ModelFile smallVoice{"voice_styles/X.json", 50000, false};
  struct Case {
    const ModelFile* file;
    std::int64_t size;
    bool complete;
  };
  const Case cases[] = {
      {&ttsJson, 8252, false}, {&ttsJson, 8253, true},      {&ttsJson, 8254, false},     {&ttsJson, 0, false},
      {&voice, 0, false},      {&voice, 100000, false},     {&voice, 100001, true},      {&voice, 292000, true},
      {&voice, 900000, true},  {&smallVoice, 50000, false}, {&smallVoice, 100001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file->path + " with " + std::to_string(c.size) + " bytes");
    EXPECT_EQ(ModelStore::isComplete(*c.file, c.size), c.complete);
  }
}

// An exact file may bring no more than its listed size. A voice style may bring its listed size
// times kInexactSizeLimitFactor.
TEST(ModelStore, ADownloadMayBringNoMoreThanItsSizeLimit) {
  const ModelFile ttsJson{"onnx/tts.json", 8253, true};
  const ModelFile voice{"voice_styles/F1.json", 292000, false};
  const ModelFile smallVoice{"voice_styles/X.json", 1000, false};
  EXPECT_EQ(ModelStore::sizeLimit(ttsJson), 8253);
  EXPECT_EQ(ModelStore::sizeLimit(voice), 292000 * ModelStore::kInexactSizeLimitFactor);
  // An estimate below the completeness threshold still lets a complete file through.
  EXPECT_GT(ModelStore::sizeLimit(smallVoice), ModelStore::kInexactMinimumBytes);
}

// Every failure reads as size 0, including a missing path, a dangling link, a directory and an
// empty path. A link to a regular file is followed and reports the target's size.
TEST(ModelStore, FileSizeIsZeroForAnythingButAReadableFile) {
  test::TempDir temp;
  const std::string file = temp.write("a.bin", std::string(1234, 'x'));
  fs::create_symlink(file, temp.file("link"));
  fs::create_symlink(temp.file("gone"), temp.file("dangling"));
  fs::create_directory(temp.file("dir"));

  EXPECT_EQ(ModelStore::fileSize(file), 1234);
  EXPECT_EQ(ModelStore::fileSize(temp.file("link")), 1234);
  EXPECT_EQ(ModelStore::fileSize(temp.write("empty", "")), 0);
  EXPECT_EQ(ModelStore::fileSize(temp.file("missing")), 0);
  EXPECT_EQ(ModelStore::fileSize(temp.file("dangling")), 0);
  EXPECT_EQ(ModelStore::fileSize(temp.file("dir")), 0);
  EXPECT_EQ(ModelStore::fileSize(""), 0);
  // Because failures read as 0, a missing file can never count as complete.
  EXPECT_FALSE(ModelStore::isComplete(ModelStore::files()[0], ModelStore::fileSize(temp.file("missing"))));
}

// Everything lives under "<XDG_DATA_HOME>/Wendra TTS". A part file flattens the relative path by
// turning "/" into "_" and adding ".part", so "onnx/tts.json" becomes "onnx_tts.json.part" inside
// Downloads.
TEST(ModelStore, PathsLieInTheApplicationFolderOfTheDataHome) {
  test::TempDir temp;
  ScopedEnvironment dataHome("XDG_DATA_HOME", temp.path().string());
  const std::string app = temp.path().string() + "/Wendra TTS";
  EXPECT_EQ(ModelStore::modelsDir(), app + "/Models");
  EXPECT_EQ(ModelStore::downloadsDir(), app + "/Downloads");
  EXPECT_EQ(ModelStore::voicePath("M3"), app + "/Models/voice_styles/M3.json");
  EXPECT_EQ(ModelStore::partPath(ModelStore::files()[4]), app + "/Downloads/onnx_tts.json.part");
  EXPECT_EQ(ModelStore::partPath(ModelStore::files()[6]), app + "/Downloads/voice_styles_F1.json.part");
  EXPECT_EQ(ModelStore::partPathIn("/d", ModelStore::files()[3]), "/d/onnx_vocoder.onnx.part");
  EXPECT_FALSE(fs::exists(app)) << "nothing here creates a directory";

  // A relative XDG_DATA_HOME is ignored, and the base falls back to HOME/.local/share.
  ScopedEnvironment relative("XDG_DATA_HOME", "relative/share");
  ScopedEnvironment home("HOME", temp.path().string());
  EXPECT_EQ(ModelStore::modelsDir(), temp.path().string() + "/.local/share/Wendra TTS/Models");
}

}  // namespace
}  // namespace wendra
