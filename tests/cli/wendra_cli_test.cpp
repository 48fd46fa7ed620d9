// The `wendra` binary run as a user runs it, on the generated fixture model (8000 Hz; voice F1
// speaks 0.05 s per normalized character).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "audio/port_audio_output.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using Outcome = test::ProcessResult;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome runWendra(const std::vector<std::string>& arguments, const std::string& input = "") {
  test::ProcessOptions options;
  options.input = input;
  return test::runProcess(WENDRA_CLI, arguments, options);
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(WendraCliTest, SpeaksIntoAMonoWavAtTheModelRate) {
  test::TempDir dir;
  std::string wav = dir.file("out.wav");
  Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o", wav, "Hello."});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Using CPU for inference\n\n");
  EXPECT_EQ(outcome.err, "");
  std::string bytes = slurp(wav);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(bytes, 24), 8000u);  // the model's rate
  EXPECT_EQ(bytes[22], 1);            // mono
  EXPECT_EQ(bytes[34], 16);           // 16-bit
  EXPECT_EQ(le32(bytes, 40), 2u * 6000u);  // "<en>Hello.</en>": 0.75 s
}

TEST(WendraCliTest, JoinsChunksWithPausesOfAThirdOfASecond) {
  // Two paragraphs are two chunks of 6000 samples; 2400 samples of silence go between them.
  test::TempDir dir;
  std::string wav = dir.file("two.wav");
  Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o", wav, "-"},
                              "  Hello.\n\nWorld.\n");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::string bytes = slurp(wav);
  ASSERT_EQ(le32(bytes, 40), 2u * (6000u + 2400u + 6000u));
  for (std::size_t i = 6000; i < 8400; ++i) ASSERT_EQ(bytes.substr(44 + 2 * i, 2), std::string(2, '\0')) << i;
  EXPECT_NE(bytes.substr(44 + 2 * 8401, 2), std::string(2, '\0'));
}

TEST(WendraCliTest, RefusesTextWithNothingToSay) {
  for (std::string text : {"", "   \n\t ", "\U0001F600\U0001F44D"}) {
    SCOPED_TRACE(text);
    test::TempDir dir;
    Outcome outcome =
        runWendra({"speak", "--models", test::fixtureModelsDir(), "-o", dir.file("x.wav"), "-"}, text);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "There is no text to speak.\nThe text is empty after removing unsupported characters such as emoji.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
  }
}

TEST(WendraCliTest, ReportsSynthesisFailuresWithTheTechnicalReport) {
  test::TempDir dir;
  Outcome outcome = runWendra({"speak", "--models", dir.file("nowhere"), "-o", dir.file("x.wav"), "Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("Speech synthesis failed.\nPOSIX 2\nNo such file or directory: ", 0), 0u) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}

TEST(WendraCliTest, TextCommands) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string out;
  } cases[] = {
      {{"normalize", "-l", "en", "Hello"}, "", 0, "<en>Hello.</en>\n"},
      {{"normalize", "-l", "ko"}, "e.g., this", 0, "<ko>for example, this.</ko>\n"},
      {{"chunks", "--max", "20", "Aaaa aaaa. Bbbb bbbb. Cc."}, "", 0, "[\"Aaaa aaaa.\",\"Bbbb bbbb. Cc.\"]\n"},
      {{"chunks"}, "  \n ", 0, "[\"\"]\n"},
      {{"normalize", "-l", "xx", "Hi"}, "", 2, ""},
      {{"speak", "--bogus"}, "", 2, ""},
      {{"dance"}, "", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    Outcome outcome = runWendra(c.arguments, c.input);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
  }
}

TEST(WendraCliTest, ChunksFollowTheLanguagesLimit) {
  std::string sentence = "가나다라마바사 아자차카타파하 가나다라마바사.";  // 24 characters
  std::string text;
  for (int i = 0; i < 13; ++i) text += sentence + " ";  // 323 characters in all
  for (auto [language, limit] : {std::pair{"ko", 120}, std::pair{"en", 300}}) {
    SCOPED_TRACE(language);
    Outcome outcome = runWendra({"chunks", "-l", language, "-"}, text);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    auto chunks = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(chunks.size(), language == std::string("ko") ? 4u : 2u);
    for (const auto& chunk : chunks) {
      // Hangul syllables are one character of three bytes each here.
      EXPECT_LE(chunk.get<std::string>().size(), static_cast<std::size_t>(limit) * 3);
    }
  }
}

TEST(WendraCliTest, WithoutOutputFileItPlaysOrSaysWhyNot) {
  Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "Hello."});
  if (outcome.status != 0) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("Speech synthesis failed.\nPortAudio ", 0), 0u) << outcome.err;
  }
}

TEST(WendraCliTest, CtrlCStopsPlaybackAtOnce) {
  if (!PortAudioOutput().hasDefaultDevice()) GTEST_SKIP() << "no audio output device (run under scripts/audio-sink.sh)";
  std::string text;
  for (int i = 0; i < 10; ++i) text += "This paragraph takes about two seconds to say.\n\n";  // about 20 s in all
  const auto started = std::chrono::steady_clock::now();
  test::ProcessOptions options;
  options.input = text;
  options.interruptWhen = [&] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(800); };
  Outcome outcome = test::runProcess(WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-"}, options);
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));  // far from the 20 s of speech
}

TEST(WendraCliTest, ListsTheVoicesAndLanguagesInPickerOrder) {
  Outcome voices = runWendra({"voices"});
  EXPECT_EQ(voices.status, 0);
  EXPECT_EQ(voices.out.rfind("F1\tFemale 1\nF2\tFemale 2\n", 0), 0u);
  EXPECT_EQ(std::count(voices.out.begin(), voices.out.end(), '\n'), 10);
  Outcome languages = runWendra({"languages"});
  EXPECT_EQ(languages.out.rfind("na\tAuto\nar\tArabic\n", 0), 0u);
  EXPECT_EQ(std::count(languages.out.begin(), languages.out.end(), '\n'), 32);
}

}  // namespace
}  // namespace wendra
