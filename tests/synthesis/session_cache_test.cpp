// The ORT-format session cache on the generated fixture model (8000 Hz; after the last denoising
// step every frame holds the target whose vocoder amplitude is 0.28125 on a 440 Hz tone, so a
// pipeline that loaded the wrong bytes cannot pass for a right one).

#include "synthesis/session_cache.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "synthesis/ort_environment.h"
#include "synthesis/text_to_speech.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::fixtureVoicePath;

constexpr float kTargetAmplitude = 0.28125f;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Public members: the tables of cases below reach into the fixture.
class SessionCacheTest : public testing::Test {
 public:
  SessionCacheTest() {
    fs::copy(test::fixtureOnnxDir(), models_.path());
    cacheRoot_ = cacheHome_.file("wendra/ort");
    cacheDir_ = sessionCacheDirFor(cacheRoot_, onnxDir());
    tuning_.sharedThreadPool = true;
    tuning_.cacheDir = cacheDir_;
  }

  std::string onnxDir() const { return models_.path().string(); }
  fs::path cached(const std::string& graph) const { return fs::path(cacheDir_) / (graph + ".ort"); }

  // Loads the set, checks that it speaks right, and says how many sessions came from the cache.
  int loadAndSpeak() {
    testing::internal::CaptureStdout();
    std::unique_ptr<TextToSpeech> tts = loadTextToSpeech(onnxDir(), false, *env_, tuning_);
    testing::internal::GetCapturedStdout();
    InferResult result = tts->infer({"Hello"}, {"en"}, style_, 8, 1.0f);
    EXPECT_NEAR(result.duration.at(0), 0.75f, 1e-5f);
    EXPECT_EQ(result.wav.size(), 47u * 128u);
    for (std::size_t j : {1u, 333u, 6000u}) {
      const float tone = std::sin(2.0f * static_cast<float>(M_PI) * 440.0f * static_cast<float>(j) / 8000.0f);
      EXPECT_NEAR(result.wav.at(j), kTargetAmplitude * tone, 1e-4f) << "sample " << j;
    }
    return tts->sessionsFromCache();
  }

  test::TempDir models_;
  test::TempDir cacheHome_;
  std::string cacheRoot_;
  std::string cacheDir_;
  SessionTuning tuning_;
  std::unique_ptr<Ort::Env> env_ = makeOrtEnvironment(ThreadSetup{2, true});
  Style style_ = loadVoiceStyle({fixtureVoicePath("F1")}, false);
};

TEST_F(SessionCacheTest, TheFirstLoadFillsTheCacheAndLaterLoadsUseIt) {
  EXPECT_EQ(loadAndSpeak(), 0);
  for (const char* graph : {"duration_predictor", "text_encoder", "vector_estimator", "vocoder"}) {
    struct stat info {};
    ASSERT_EQ(::stat(cached(graph).c_str(), &info), 0) << graph;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << graph;
  }
  struct stat folder {};
  ASSERT_EQ(::stat(cacheDir_.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(loadAndSpeak(), 4);
  EXPECT_EQ(loadAndSpeak(), 4);
  // Nothing but the four files: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir_), fs::directory_iterator()), 4);
}

// Whatever happened to a cached file, the load falls back to the .onnx file, speaks right, and
// makes the cached file again, so the load after it uses the cache once more.
TEST_F(SessionCacheTest, ABadCachedFileIsNotUsedAndIsMadeAgain) {
  struct Case {
    const char* name;
    std::function<void(SessionCacheTest&)> spoil;
  } cases[] = {
      {"truncated to half",
       [](SessionCacheTest& t) { fs::resize_file(t.cached("vocoder"), fs::file_size(t.cached("vocoder")) / 2); }},
      {"truncated inside the trailer",
       [](SessionCacheTest& t) { fs::resize_file(t.cached("vocoder"), fs::file_size(t.cached("vocoder")) - 5); }},
      {"empty", [](SessionCacheTest& t) { writeFile(t.cached("vocoder"), ""); }},
      {"garbage", [](SessionCacheTest& t) { writeFile(t.cached("vocoder"), std::string(5000, 'x')); }},
      {"swapped with another graph's",
       [](SessionCacheTest& t) {
         const std::string encoder = readFile(t.cached("text_encoder"));
         writeFile(t.cached("text_encoder"), readFile(t.cached("vocoder")));
         writeFile(t.cached("vocoder"), encoder);
       }},
      {"made by another ONNX Runtime version",
       [](SessionCacheTest& t) {
         std::string bytes = readFile(t.cached("vocoder"));
         const std::string mark = "onnxruntime " + Ort::GetVersionString();
         const std::size_t at = bytes.rfind(mark);
         ASSERT_NE(at, std::string::npos);
         bytes.replace(at + mark.size() - 1, 1, "9");  // same length, other version
         writeFile(t.cached("vocoder"), bytes);
       }},
      {"the model damaged, the trailer intact",
       [](SessionCacheTest& t) {
         std::string bytes = readFile(t.cached("vocoder"));
         for (std::size_t i = 0; i < 64; ++i) bytes[i] = static_cast<char>(0xff);
         writeFile(t.cached("vocoder"), bytes);
       }},
      {"a weight changed, the graph still loads",
       [](SessionCacheTest& t) {
         // The vocoder's frame of 128 ones (1.0f), halved: a graph ONNX Runtime loads and runs, with
         // half the amplitude. Only the checksum of the bytes can tell.
         std::string bytes = readFile(t.cached("vocoder"));
         std::string ones, halves;
         for (int i = 0; i < 128; ++i)
           ones += std::string("\x00\x00\x80\x3f", 4), halves += std::string("\x00\x00\x00\x3f", 4);
         const std::size_t at = bytes.find(ones);
         ASSERT_NE(at, std::string::npos);
         bytes.replace(at, ones.size(), halves);
         writeFile(t.cached("vocoder"), bytes);
       }},
      {"the source changed since",
       [](SessionCacheTest& t) {
         const fs::path source = fs::path(t.onnxDir()) / "vocoder.onnx";
         fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
       }},
      {"a link to a good file",
       [](SessionCacheTest& t) {
         const fs::path elsewhere = t.cacheHome_.path() / "elsewhere.ort";
         fs::rename(t.cached("vocoder"), elsewhere);
         fs::create_symlink(elsewhere, t.cached("vocoder"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cacheDir_);
    ASSERT_EQ(loadAndSpeak(), 0);
    c.spoil(*this);
    EXPECT_EQ(loadAndSpeak(), c.name == std::string("swapped with another graph's") ? 2 : 3);
    EXPECT_EQ(loadAndSpeak(), 4);
    EXPECT_FALSE(fs::is_symlink(cached("vocoder")));
  }
}

// A cache folder that others could have written to, or that cannot be made, is left alone: the
// graphs load from their .onnx files and nothing is written there.
TEST_F(SessionCacheTest, AFolderThatIsNotPrivateOrNotThereIsNeverUsed) {
  struct Case {
    const char* name;
    std::function<void(SessionCacheTest&)> prepare;
    bool rootOnly;
  } cases[] = {
      {"writable by others",
       [](SessionCacheTest& t) {
         fs::create_directories(t.cacheDir_);
         fs::permissions(t.cacheDir_, fs::perms::all);
       },
       false},
      {"owned by another user",
       [](SessionCacheTest& t) {
         fs::create_directories(t.cacheDir_);
         ASSERT_EQ(::chown(t.cacheDir_.c_str(), 65534, 65534), 0);
       },
       true},
      {"a link to a private folder",
       [](SessionCacheTest& t) {
         fs::create_directories(t.cacheHome_.path() / "real");
         fs::permissions(t.cacheHome_.path() / "real", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directories(t.cacheRoot_);
         fs::create_directory_symlink(t.cacheHome_.path() / "real", t.cacheDir_);
       },
       false},
      {"the cache root is a file",
       [](SessionCacheTest& t) {
         fs::create_directories(fs::path(t.cacheRoot_).parent_path());
         writeFile(t.cacheRoot_, "not a folder");
       },
       false},
      {"read-only",
       [](SessionCacheTest& t) {
         fs::create_directories(t.cacheDir_);
         fs::permissions(t.cacheDir_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootOnly && ::geteuid() != 0) continue;
    const bool readOnly = c.name == std::string("read-only");
    if (readOnly && ::geteuid() == 0) continue;  // root writes into read-only folders
    std::error_code ignored;
    fs::permissions(cacheDir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(cacheHome_.path() / "wendra", ignored);
    c.prepare(*this);
    EXPECT_EQ(loadAndSpeak(), 0);
    EXPECT_EQ(loadAndSpeak(), 0);
    if (fs::is_directory(cacheDir_) && !fs::is_symlink(cacheDir_)) {
      EXPECT_TRUE(fs::is_empty(cacheDir_));
    }
    EXPECT_FALSE(fs::exists(cacheHome_.path() / "real" / "vocoder.ort"));
  }
}

// A process killed while it wrote leaves only a temporary file, never a half file under the real
// name; the next writer removes it once its process is gone.
TEST_F(SessionCacheTest, ATemporaryFileOfAKilledWriterIsRemovedByTheNextWrite) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // its process id now names no process
  fs::create_directories(cacheDir_);
  fs::permissions(cacheDir_, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path orphan = fs::path(cacheDir_) / (".vocoder.ort.tmp." + std::to_string(child) + ".0");
  const fs::path ours = fs::path(cacheDir_) / (".vocoder.ort.tmp." + std::to_string(::getpid()) + ".0");
  writeFile(orphan, "half a model");
  writeFile(ours, "a writer that still runs");

  EXPECT_EQ(loadAndSpeak(), 0);
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_EQ(loadAndSpeak(), 4);
}

TEST_F(SessionCacheTest, DroppingTheCacheOfASetRemovesOnlyThatSet) {
  loadAndSpeak();
  const std::string otherSet = sessionCacheDirFor(cacheRoot_, cacheHome_.file("other"));
  fs::create_directories(otherSet);
  dropSessionCache(cacheRoot_, onnxDir());
  EXPECT_FALSE(fs::exists(cacheDir_));
  EXPECT_TRUE(fs::exists(otherSet));
  EXPECT_EQ(loadAndSpeak(), 0);
  dropSessionCache(cacheRoot_, cacheHome_.file("never-cached"));  // nothing there: no error
}

TEST(SessionCacheRootTest, FollowsXdgCacheHome) {
  test::ScopedEnvironment home("HOME", "/home/someone");
  {
    test::ScopedEnvironment cache("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(defaultSessionCacheRoot(), "/somewhere/cache/wendra/ort");
  }
  for (std::optional<std::string> ignored :
       {std::optional<std::string>("relative/cache"), std::optional<std::string>(""), std::optional<std::string>()}) {
    test::ScopedEnvironment cache("XDG_CACHE_HOME", ignored);  // only an absolute path counts
    EXPECT_EQ(defaultSessionCacheRoot(), "/home/someone/.cache/wendra/ort");
  }
}

}  // namespace
}  // namespace wendra
