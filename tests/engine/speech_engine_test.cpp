// The engine on the generated fixture model (8000 Hz; voice F1 speaks 0.05 s per normalized
// character, so "Hello" -> "<en>Hello.</en>" lasts 0.75 s = 6000 samples, while the vocoder
// writes whole frames of 128 samples, 6016 in all).

#include "engine/speech_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "synthesis/error.h"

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

}  // namespace
}  // namespace wendra
