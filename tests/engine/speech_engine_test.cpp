// The engine on the generated fixture model (8000 Hz; voice F1 speaks 0.05 s per normalized
// character, so "Hello" -> "<en>Hello.</en>" lasts 0.75 s = 6000 samples, while the vocoder
// writes whole frames of 128 samples, 6016 in all).

#include "engine/speech_engine.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <onnxruntime_cxx_api.h>

#include "core/config.h"
#include "core/error.h"
#include "support/temp_dir.h"
#include "synthesis/ort_environment.h"
#include "synthesis/ort_error.h"
#include "synthesis/text_to_speech.h"
#include "synthesis/unicode_processor.h"
#include "synthesis/voice_style.h"

namespace wendra {
namespace {

using test::fixtureOnnxDir;
using test::fixtureVoicePath;

// Runs `call` and returns the error it throws (failing the test when it does not throw).
template <typename F>
Error errorOf(F&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return Error("", 0, "", "");
}

class SpeechEngineTest : public testing::Test {
 protected:
  // A copy of F1's style at a path of the test's own, so the test can delete it.
  std::string copyOfVoice(const std::string& name) {
    std::string path = temp_.file(name);
    std::filesystem::copy_file(fixtureVoicePath("F1"), path);
    return path;
  }
  std::vector<float> speak(const std::string& voicePath, const std::string& lang = "en") {
    return engine_.synthesize("Hello", lang, voicePath, 2, 1.0f).result();
  }
  // Loads `dir` and returns what the loader printed.
  std::string loadPrinting(const std::string& dir) {
    testing::internal::CaptureStdout();
    try {
      engine_.load(dir).result();
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }

  test::TempDir temp_;
  SpeechEngine engine_;
};

TEST_F(SpeechEngineTest, SynthesizeNeedsALoadedModel) {
  Error error = errorOf([&] { speak(fixtureVoicePath("F1")); });
  EXPECT_EQ(error.domain(), "App.SpeechError");
  EXPECT_EQ(error.description(), "The speech model is not loaded.");

  loadPrinting(fixtureOnnxDir());
  EXPECT_FALSE(speak(fixtureVoicePath("F1")).empty());
  engine_.unload().waitForFinished();
  EXPECT_EQ(errorOf([&] { speak(fixtureVoicePath("F1")); }).description(), "The speech model is not loaded.");
}

TEST_F(SpeechEngineTest, CutsTheWaveformToThePredictedDuration) {
  EXPECT_EQ(loadPrinting(fixtureOnnxDir()), "Using CPU for inference\n\n");
  EXPECT_EQ(speak(fixtureVoicePath("F1")).size(), 6000u);
  // Half speed: 1.5 s, 12000 samples of the 12032 the vocoder writes.
  EXPECT_EQ(engine_.synthesize("Hello", "en", fixtureVoicePath("F1"), 2, 0.5f).result().size(), 12000u);
}

TEST_F(SpeechEngineTest, LoadingTheSameDirectoryAgainIsFreeAndKeepsTheStyles) {
  ASSERT_EQ(loadPrinting(fixtureOnnxDir()), "Using CPU for inference\n\n");
  std::string voice = copyOfVoice("voice.json");
  speak(voice);
  std::filesystem::remove(voice);

  EXPECT_EQ(loadPrinting(fixtureOnnxDir()), "");  // no new pipeline
  EXPECT_EQ(speak(voice).size(), 6000u);          // the style came from the cache
}

TEST_F(SpeechEngineTest, LoadingAnotherDirectoryEmptiesTheStyleCache) {
  test::TempDir other;
  std::filesystem::copy(fixtureOnnxDir(), other.path());
  loadPrinting(fixtureOnnxDir());
  std::string voice = copyOfVoice("voice.json");
  speak(voice);
  std::filesystem::remove(voice);

  EXPECT_EQ(loadPrinting(other.path().string()), "Using CPU for inference\n\n");
  EXPECT_EQ(errorOf([&] { speak(voice); }).domain(), "POSIX");  // read from its file again
}

TEST_F(SpeechEngineTest, AFailedLoadLeavesTheEngineAsItWas) {
  loadPrinting(fixtureOnnxDir());
  std::string voice = copyOfVoice("voice.json");
  speak(voice);
  std::filesystem::remove(voice);

  EXPECT_EQ(errorOf([&] { loadPrinting(temp_.file("missing")); }).domain(), "POSIX");
  EXPECT_EQ(speak(voice).size(), 6000u);  // same pipeline, same cached style
  EXPECT_EQ(loadPrinting(fixtureOnnxDir()), "");
}

// The four sessions load at the same time; whichever fails, the load fails with the error that
// creating that graph's session reports (the first in pipeline order when several fail, before a
// broken character table) and nothing stays loaded.
TEST_F(SpeechEngineTest, AnyBrokenGraphFailsTheLoadWithItsErrorAndLoadsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> garbled;  // replaced by bytes that are no model
    const char* reported;              // the graph whose session error comes out
  } cases[] = {
      {"duration predictor", {"duration_predictor.onnx"}, "duration_predictor.onnx"},
      {"text encoder", {"text_encoder.onnx"}, "text_encoder.onnx"},
      {"vector estimator", {"vector_estimator.onnx"}, "vector_estimator.onnx"},
      {"vocoder", {"vocoder.onnx"}, "vocoder.onnx"},
      {"last two", {"vector_estimator.onnx", "vocoder.onnx"}, "vector_estimator.onnx"},
      {"first and last", {"vocoder.onnx", "duration_predictor.onnx"}, "duration_predictor.onnx"},
      {"graph before table", {"text_encoder.onnx", "unicode_indexer.json"}, "text_encoder.onnx"},
  };
  // Made as the engine makes its own (one environment per process, see ort_environment.h).
  std::unique_ptr<Ort::Env> envHolder = makeOrtEnvironment(ThreadSetup{});
  Ort::SessionOptions options;
  options.DisablePerSessionThreads();
  Ort::Env& env = *envHolder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::filesystem::copy(fixtureOnnxDir(), dir.path());
    for (const std::string& file : c.garbled) dir.write(file, "no model here");
    Error expected = errorOf([&] { callOrt([&] { Ort::Session(env, dir.file(c.reported).c_str(), options); }); });

    SpeechEngine engine;
    testing::internal::CaptureStdout();
    Error error = errorOf([&] { engine.load(dir.path().string()).result(); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error.domain(), "ONNXRuntime");
    EXPECT_EQ(error.domain(), expected.domain());
    EXPECT_EQ(error.code(), expected.code());
    EXPECT_EQ(error.description(), expected.description());
    EXPECT_EQ(error.rendering(), expected.rendering());

    SpeechEngine::Status status = engine.status().result();
    EXPECT_EQ(status.loadedDir, std::nullopt);
    EXPECT_EQ(status.pipelinesLoaded, 0u);
    EXPECT_EQ(
        errorOf([&] { engine.synthesize("Hello", "en", fixtureVoicePath("F1"), 2, 1.0f).result(); }).description(),
        kModelNotLoadedMessage);
  }
}

// Every model file the engine opens must be a regular file within its size limit: a FIFO would
// keep the load waiting for a writer for ever, a link to /dev/zero would be read until memory runs
// out, and an enormous file is no model. Each is refused at once with a POSIX error naming it, as
// is a missing graph (checked before any session is made).
TEST_F(SpeechEngineTest, ModelFilesThatAreNotRegularOrTooLargeAreRefusedAtOnce) {
  enum class Kind { missing, fifo, linkToZero, oversize };
  struct Case {
    const char* file;  // in the onnx folder, or a voice style when `voice` is set
    Kind kind;
    std::uint64_t limit;
    bool voice = false;
  } cases[] = {
      {"tts.json", Kind::fifo, 0},
      {"tts.json", Kind::linkToZero, 0},
      {"tts.json", Kind::oversize, kMaxConfigFileBytes},
      {"unicode_indexer.json", Kind::linkToZero, 0},
      {"unicode_indexer.json", Kind::oversize, kMaxUnicodeIndexerFileBytes},
      {"vocoder.onnx", Kind::fifo, 0},
      {"vocoder.onnx", Kind::missing, 0},
      {"duration_predictor.onnx", Kind::linkToZero, 0},
      {"vector_estimator.onnx", Kind::oversize, kMaxGraphFileBytes},
      {"F1.json", Kind::fifo, 0, true},
      {"F1.json", Kind::linkToZero, 0, true},
      {"F1.json", Kind::oversize, kMaxVoiceStyleFileBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " kind " << static_cast<int>(c.kind));
    test::TempDir dir;
    std::filesystem::copy(fixtureOnnxDir(), dir.path());
    const std::string path = dir.file(c.file);
    if (c.voice) std::filesystem::copy_file(fixtureVoicePath("F1"), path);
    std::filesystem::remove(path);
    switch (c.kind) {
      case Kind::missing: break;
      case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Kind::linkToZero: std::filesystem::create_symlink("/dev/zero", path); break;
      case Kind::oversize:
        dir.write(c.file, "");
        std::filesystem::resize_file(path, c.limit + 1);  // sparse: takes no room on disk
        break;
    }

    SpeechEngine engine;
    testing::internal::CaptureStdout();
    Error error = errorOf([&] {
      engine.load(dir.path().string()).result();
      if (c.voice) engine.synthesize("Hello", "en", path, 2, 1.0f).result();
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), c.kind == Kind::oversize ? EFBIG : c.kind == Kind::missing ? ENOENT : EINVAL);
    EXPECT_NE(error.description().find(path), std::string::npos) << error.description();
  }
}

TEST_F(SpeechEngineTest, StatusCountsThePipelinesMade) {
  EXPECT_EQ(engine_.status().result().pipelinesLoaded, 0u);
  loadPrinting(fixtureOnnxDir());
  loadPrinting(fixtureOnnxDir());
  SpeechEngine::Status status = engine_.status().result();
  EXPECT_EQ(status.loadedDir, fixtureOnnxDir());
  EXPECT_EQ(status.pipelinesLoaded, 1u);
  engine_.unload().waitForFinished();
  EXPECT_EQ(engine_.status().result().loadedDir, std::nullopt);
  loadPrinting(fixtureOnnxDir());
  EXPECT_EQ(engine_.status().result().pipelinesLoaded, 2u);
}

TEST_F(SpeechEngineTest, OnlyStylesThatLoadedAreCached) {
  loadPrinting(fixtureOnnxDir());
  std::string late = temp_.file("late.json");
  EXPECT_EQ(errorOf([&] { speak(late); }).domain(), "POSIX");
  std::filesystem::copy_file(fixtureVoicePath("F1"), late);
  EXPECT_EQ(speak(late).size(), 6000u);  // the failure was not remembered

  // A style that loaded stays cached even when the synthesis after it fails.
  std::string kept = copyOfVoice("kept.json");
  EXPECT_EQ(errorOf([&] { speak(kept, "xx"); }).domain(), "App.SynthesisError");
  std::filesystem::remove(kept);
  EXPECT_EQ(speak(kept).size(), 6000u);
}

TEST_F(SpeechEngineTest, CallsFromManyThreadsRunOneAtATime) {
  loadPrinting(fixtureOnnxDir());
  std::vector<QFuture<std::vector<float>>> results;
  std::vector<std::thread> callers;
  std::mutex guard;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      auto future = engine_.synthesize("Hello", "en", fixtureVoicePath("F1"), 2, 1.0f);
      std::lock_guard lock(guard);
      results.push_back(std::move(future));
    });
  }
  for (auto& caller : callers) caller.join();
  for (auto& result : results) EXPECT_EQ(result.result().size(), 6000u);
}

std::size_t threadsOfThisProcess() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// ONNX Runtime's default may run a session on the calling thread alone, or start a pool per
// session; the engine sets the number on purpose and has the four sessions share one pool.
TEST(SpeechEngineThreadsTest, TheFourSessionsShareOnePoolOfTheChosenSize) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    EngineSetup setup;
    setup.threads.intraOpThreads = threads;
    SpeechEngine engine(setup);
    const std::size_t before = threadsOfThisProcess();
    testing::internal::CaptureStdout();
    engine.load(fixtureOnnxDir()).result();
    testing::internal::GetCapturedStdout();
    engine.synthesize("Hello", "en", fixtureVoicePath("F1"), 2, 1.0f).result();
    // The calling thread is one of the run's threads; the pool adds the others, once.
    EXPECT_EQ(threadsOfThisProcess(), before + static_cast<std::size_t>(threads - 1));
    engine.unload().waitForFinished();
    EXPECT_EQ(threadsOfThisProcess(), before);  // an unloaded engine keeps no pool
  }
}

TEST_F(SpeechEngineTest, TheWarmUpRunsOnTheLoadedPipelineAndYieldsToEveryRequest) {
  engine_.warmUp(fixtureVoicePath("F1")).waitForFinished();  // nothing loaded: nothing to warm
  EXPECT_EQ(engine_.status().result().warmUpsFinished, 0u);

  testing::internal::CaptureStdout();
  engine_.load(fixtureOnnxDir());
  engine_.warmUp(fixtureVoicePath("F1"));
  EXPECT_EQ(engine_.status().result().warmUpsFinished, 1u);  // a status request does not end it
  testing::internal::GetCapturedStdout();

  // Queued behind a load, and a synthesis asked for before the warm-up's turn: it never starts.
  test::TempDir other;
  std::filesystem::copy(fixtureOnnxDir(), other.path());
  testing::internal::CaptureStdout();
  engine_.load(other.path().string());
  QFuture<void> warmUp = engine_.warmUp(fixtureVoicePath("F1"));
  EXPECT_EQ(speak(fixtureVoicePath("F1")).size(), 6000u);
  testing::internal::GetCapturedStdout();
  warmUp.waitForFinished();
  EXPECT_EQ(engine_.status().result().warmUpsFinished, 1u);

  // A voice that does not load: the warm-up says nothing; the synthesis reports it.
  engine_.warmUp(temp_.file("missing.json")).waitForFinished();
  EXPECT_EQ(errorOf([&] { speak(temp_.file("missing.json")); }).domain(), "POSIX");
}

TEST_F(SpeechEngineTest, ASharedPipelineOutlivesTheUnloadAndRunsCallsAtOnce) {
  EXPECT_EQ(errorOf([&] { engine_.sharedPipeline().result(); }).description(), kModelNotLoadedMessage);
  loadPrinting(fixtureOnnxDir());
  std::shared_ptr<SharedPipeline> pipeline = engine_.sharedPipeline().result();
  engine_.unload().waitForFinished();
  EXPECT_EQ(pipeline->sampleRate(), 8000);
  std::vector<std::thread> callers;
  std::vector<std::size_t> sizes(4);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    callers.emplace_back(
        [&, i] { sizes[i] = pipeline->synthesize("Hello", "en", fixtureVoicePath("F1"), 2, 1.0f, nullptr).size(); });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(sizes, std::vector<std::size_t>(4, 6000u));
}

TEST(SpeechEngineCacheTest, LoadsFromTheSessionCacheUntilItIsDropped) {
  test::TempDir cache;
  EngineSetup setup;
  setup.sessionCacheRoot = cache.path().string();
  SpeechEngine engine(setup);
  auto reload = [&] {
    engine.unload();
    testing::internal::CaptureStdout();
    engine.load(fixtureOnnxDir()).result();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine.synthesize("Hello", "en", fixtureVoicePath("F1"), 2, 1.0f).result().size(), 6000u);
    return engine.status().result().sessionsFromCache;
  };
  EXPECT_EQ(reload(), 0);
  EXPECT_EQ(reload(), 4);
  engine.dropCache(fixtureOnnxDir());
  EXPECT_EQ(reload(), 0);
  EXPECT_EQ(reload(), 4);
}

}  // namespace
}  // namespace wendra
