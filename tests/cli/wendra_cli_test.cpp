// The `wendra` binary run as a user runs it, on the generated fixture model (8000 Hz; voice F1
// speaks 0.05 s per normalized character).

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <thread>

#include "audio/port_audio_output.h"
#include "support/decoded_audio.h"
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
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(WendraCliTest, SpeaksIntoAMonoWavAtTheModelRate) {
  test::TempDir dir;
  std::string wav = dir.file("out.wav");
  Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o", wav, "Hello."});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");  // standard output is for results
  EXPECT_EQ(outcome.err, "");  // and a run that went well says nothing
  std::string bytes = slurp(wav);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(bytes, 24), 8000u);       // the model's rate
  EXPECT_EQ(bytes[22], 1);                 // mono
  EXPECT_EQ(bytes[34], 16);                // 16-bit
  EXPECT_EQ(le32(bytes, 40), 2u * 6000u);  // "<en>Hello.</en>": 0.75 s
}

// The loader's line is progress for those who ask for it, on standard error (standard output is
// for results: here, the WAV itself).
TEST(WendraCliTest, TheLoadIsReportedOnlyWhenAskedFor) {
  const struct {
    std::vector<std::string> options;
    std::string verboseVariable;  // WENDRA_VERBOSE; empty: unset
    bool reported;
  } cases[] = {
      {{}, "", false}, {{"--verbose"}, "", true}, {{}, "1", true}, {{}, "0", false}, {{"--verbose"}, "0", true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.verboseVariable + " " + std::to_string(testCase.options.size()));
    std::vector<std::string> arguments = {"speak", "--models", test::fixtureModelsDir(), "-o", "-"};
    arguments.insert(arguments.end(), testCase.options.begin(), testCase.options.end());
    arguments.push_back("Hi.");
    test::ProcessOptions options;
    options.env = {{"WENDRA_VERBOSE", testCase.verboseVariable}};
    Outcome outcome = test::runProcess(WENDRA_CLI, arguments, options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, 4), "RIFF");
    EXPECT_EQ(outcome.err, testCase.reported ? "Using CPU for inference\n\n" : "");
  }
}

TEST(WendraCliTest, SpeaksTheTextOfADocument) {
  test::TempDir dir;
  const std::string documents = std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/";
  const std::vector<std::string> speak = {"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o"};
  auto with = [&](std::vector<std::string> arguments, std::initializer_list<std::string> more) {
    arguments.insert(arguments.end(), more);
    return arguments;
  };
  // The book's chapters sound exactly as their text typed in.
  Outcome fromBook = runWendra(with(speak, {dir.file("book.wav"), "-f", documents + "two-chapters.epub"}));
  ASSERT_EQ(fromBook.status, 0) << fromBook.err;
  Outcome typed = runWendra(with(
      speak, {dir.file("typed.wav"), "Chapter One\n\nIt begins here. Bold move.\n\nChapter Two\n\nIt ends there."}));
  ASSERT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(slurp(dir.file("book.wav")), slurp(dir.file("typed.wav")));

  Outcome scanned = runWendra(with(speak, {dir.file("scan.wav"), "-f", documents + "scanned.pdf"}));
  EXPECT_EQ(scanned.status, 1);
  EXPECT_EQ(scanned.err.rfind("wendra: Could not read that file.\n\"scanned.pdf\" has no text layer", 0), 0u)
      << scanned.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("scan.wav")));

  Outcome both = runWendra(with(speak, {dir.file("both.wav"), "-f", documents + "two-pages.pdf", "and words"}));
  EXPECT_EQ(both.status, 2);
}

TEST(WendraCliTest, JoinsChunksWithPausesOfAThirdOfASecond) {
  // Two paragraphs are two chunks of 6000 samples; 2400 samples of silence go between them.
  test::TempDir dir;
  std::string wav = dir.file("two.wav");
  Outcome outcome =
      runWendra({"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o", wav, "-"}, "  Hello.\n\nWorld.\n");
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
    Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "-o", dir.file("x.wav"), "-"}, text);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(
        outcome.err,
        "wendra: There is no text to speak.\nThe text is empty after removing unsupported characters such as emoji.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
  }
}

TEST(WendraCliTest, ReportsSynthesisFailuresWithTheTechnicalReport) {
  test::TempDir dir;
  Outcome outcome = runWendra({"speak", "--models", dir.file("nowhere"), "-o", dir.file("x.wav"), "Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("wendra: Speech synthesis failed.\nPOSIX 2\nNo such file or directory: "),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}

TEST(WendraCliTest, WithoutDownloadedModelsSaysHowToGetThem) {
  test::TempDir data;
  test::ProcessOptions options;
  options.env = {{"XDG_DATA_HOME", data.path().string()}};
  Outcome outcome = test::runProcess(WENDRA_CLI, {"speak", "-o", data.file("x.wav"), "Hello"}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "wendra: The speech model is not downloaded yet.\n"
            "Run `wendra download` to download it, or pass --models DIR.\n");
  EXPECT_EQ(outcome.out, "");  // nothing was loaded
}

// A copy of the fixture whose configuration makes the latent of "Hello." about 200 MB: within the
// bounds of a model, but more than the process may have under the memory limit of the test.
std::string fixtureWithAHugeLatent(const test::TempDir& dir) {
  std::filesystem::copy(test::fixtureModelsDir(), dir.path() / "models", std::filesystem::copy_options::recursive);
  const std::string config = (dir.path() / "models/onnx/tts.json").string();
  nlohmann::json tts = nlohmann::json::parse(slurp(config));
  tts["ae"]["base_chunk_size"] = 1;
  tts["ttl"]["chunk_compress_factor"] = 1;
  tts["ttl"]["latent_dim"] = 8192;
  std::ofstream(config) << tts.dump();
  return (dir.path() / "models").string();
}

TEST(WendraCliTest, AnyFailureEndsTheToolEvenOneThatIsNotOurs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  // Under a 300 MB address-space limit the latent cannot be allocated: std::bad_alloc.
  test::TempDir dir;
  const std::string models = fixtureWithAHugeLatent(dir);
  const auto started = std::chrono::steady_clock::now();
  test::ProcessOptions options;
  options.interruptSignal = SIGKILL;  // a hang fails the test instead of stalling it
  options.interruptWhen = [&] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(60); };
  // The limit is on address space, which every thread's malloc arena takes its share of: one
  // thread per run keeps the load within it, so the failure is the latent's, as intended.
  options.env = {{"WENDRA_THREADS", "1"}, {"XDG_CACHE_HOME", dir.file("cache")}};
  Outcome outcome = test::runProcess("/bin/sh",
                                     {"-c", "ulimit -v 300000; exec \"$0\" speak --models \"$1\" -o \"$2\" Hello.",
                                      WENDRA_CLI, models, dir.file("x.wav")},
                                     options);
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("wendra: Speech synthesis failed.\n"), std::string::npos) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}

// Everything in `folder`: the output file, and no temporary file beside it.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string manyParagraphs(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "This paragraph takes about two seconds to say.\n\n";
  return text;
}

TEST(WendraCliTest, ExportsEachFormatAtTheLengthOfItsSpeech) {
  test::TempDir dir;
  const std::string text = "Chapter one.\n\nIt was a bright cold day in April, and the clocks were striking thirteen.";
  // 0.05 s per normalized character: "<en>Chapter one.</en>", the pause, then the sentence.
  const double seconds = 1.05 + 0.3 + 4.1;
  for (const std::string name : {"out.wav", "out.flac", "out.opus", "out.mp3"}) {
    SCOPED_TRACE(name);
    Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o", dir.file(name), text});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const test::DecodedAudio decoded = test::decodeAudioFile(dir.file(name));
    ASSERT_EQ(decoded.error, "");
    EXPECT_NEAR(decoded.seconds(), seconds, 0.020);
    EXPECT_EQ(decoded.title, name == "out.wav" ? "" : "Chapter one. It was a bright cold day in April, and the");
  }
}

// SIGTERM, SIGHUP (the terminal closed) and SIGQUIT end the tool like Ctrl+C does: at once, with
// the old file kept and the temporary file beside it removed, whichever the format.
TEST(WendraCliTest, StopSignalsEndTheToolAtOnceAndKeepTheOldFile) {
  const std::pair<int, std::string> cases[] = {
      {SIGTERM, "out.wav"}, {SIGHUP, "out.opus"}, {SIGQUIT, "out.mp3"}, {SIGTERM, "out.flac"}};
  for (const auto& [signal, name] : cases) {
    SCOPED_TRACE(std::to_string(signal) + " " + name);
    test::TempDir dir;
    const std::string output = dir.write(name, "the previous recording");
    test::ProcessOptions options;
    options.input = manyParagraphs(400);
    options.interruptSignal = signal;
    // Sent once the new file is being written beside the old one.
    options.interruptWhen = [&] { return entries(dir.path()).size() > 1; };
    Outcome outcome = test::runProcess(
        WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-q", "64", "-o", output, "-"}, options);
    EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
    EXPECT_EQ(outcome.err, "");  // no message: the user ended it
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(slurp(output), "the previous recording");
  }
}

// The same where the encoder, not the synthesis, is the slow part: with one denoising step the
// fixture makes speech far faster than Opus or MP3 encode it, so pieces wait for the encoder
// throughout. A stop then drops them and stops the encoder; nothing waits for it to catch up.
TEST(WendraCliTest, StopSignalsEndACompressedExportWhoseEncoderHasFallenBehind) {
  const std::pair<int, std::string> cases[] = {{SIGINT, "out.opus"}, {SIGTERM, "out.mp3"}, {SIGHUP, "out.ogg"}};
  for (const auto& [signal, name] : cases) {
    SCOPED_TRACE(std::to_string(signal) + " " + name);
    test::TempDir dir;
    const std::string output = dir.write(name, "the previous recording");
    test::ProcessOptions options;
    options.input = manyParagraphs(3000);  // some 100 minutes of speech: many seconds to encode
    options.interruptSignal = signal;
    // Sent once the encoder has written a little: by then the pieces queue up before it.
    std::chrono::steady_clock::time_point signalled;
    options.interruptWhen = [&] {
      signalled = std::chrono::steady_clock::now();
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename() != name && entry.file_size() > 100'000) return true;
      }
      return false;
    };
    Outcome outcome = test::runProcess(
        WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-q", "1", "-o", output, "-"}, options);
    EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
    EXPECT_EQ(outcome.err, "");  // no message: the user ended it
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
    EXPECT_TRUE(slurp(output) == "the previous recording") << "the old file was replaced";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(8));
  }
}

// Every stop signal ends the load at once, although ONNX Runtime cannot stop making a session: the
// vocoder here takes tens of seconds to load, and the tool is gone long before that.
TEST(WendraCliTest, StopSignalsEndTheToolDuringTheModelLoad) {
  test::TempDir dir;
  std::filesystem::copy(test::fixtureModelsDir(), dir.path() / "models", std::filesystem::copy_options::recursive);
  const std::string vocoder = (dir.path() / "models/onnx/vocoder.onnx").string();
  ASSERT_EQ(
      test::runProcess("/usr/bin/python3", {WENDRA_SOURCE_DIR "/tests/cli/slow_to_load_graph.py", vocoder}).status, 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Sent once the loader has said that it started (it says so when asked to).
    test::ProcessOptions options;
    options.errorPath = dir.file("err");
    options.interruptSignal = signal;
    std::chrono::steady_clock::time_point signalled;
    options.interruptWhen = [&] {
      signalled = std::chrono::steady_clock::now();
      return !slurp(options.errorPath).empty();
    };
    Outcome outcome = test::runProcess(
        WENDRA_CLI,
        {"speak", "--verbose", "--models", (dir.path() / "models").string(), "-o", dir.file("x.wav"), "Hello."},
        options);
    EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
    EXPECT_EQ(outcome.err, "Using CPU for inference\n\n");  // the load had begun; no message
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(8));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
  }
}

// Where `-o` puts the WAV: a regular file is replaced, a link's target is replaced (the link
// stays), a FIFO and standard output are streamed to (the header's sizes say "unknown" where they
// cannot be patched: a pipe), and a folder is refused before any work.
TEST(WendraCliTest, OutputGoesWhereThePathLeads) {
  test::TempDir dir;
  const std::string models = test::fixtureModelsDir();
  std::filesystem::create_directory(dir.file("folder"));
  dir.write("target.wav", "old");
  std::filesystem::create_symlink("target.wav", dir.file("link.wav"));
  struct Case {
    const char* name;
    std::string command;  // run by sh in the folder, after `wendra speak --models MODELS`
    int status;
    std::string result;  // the file that then holds the WAV
    bool patched;        // its header holds the real sizes
  } cases[] = {
      {"link", "-o link.wav Hello.", 0, "target.wav", true},
      {"standard output, a file", "-o - Hello. > stdout.wav", 0, "stdout.wav", true},
      {"standard output, a pipe", "-o - Hello. | cat > piped.wav", 0, "piped.wav", false},
      {"FIFO", "-o fifo Hello. & cat fifo > from-fifo.wav; wait $!", 0, "from-fifo.wav", false},
  };
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome =
        test::runProcess("/bin/sh", {"-c", "cd \"$0\" || exit; \"$1\" speak --models \"$2\" -s 1 " + c.command,
                                     dir.path().string(), WENDRA_CLI, models});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    const std::string bytes = slurp(dir.file(c.result));
    ASSERT_EQ(bytes.size(), 44u + 2u * 6000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 40), c.patched ? 2u * 6000u : 0xFFFFFFFFu);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));

  Outcome folder = runWendra({"speak", "--models", models, "-o", dir.file("folder"), "Hello."});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "wendra: The audio could not be saved.\nIs a directory: " + dir.file("folder") + "\n");
}

// The compressed formats go where the path leads as WAV does: a link's target is replaced and
// keeps its permissions, a FIFO is streamed through (FLAC and MP3 then go without the summary an
// encoder patches in at the end, which decoders do without; an MP3 without its LAME tag keeps the
// encoder's delay and padding, under a tenth of a second of silence), and standard output stays WAV.
TEST(WendraCliTest, CompressedOutputGoesWhereThePathLeads) {
  test::TempDir dir;
  const std::string models = test::fixtureModelsDir();
  const std::string target = dir.write("target.opus", "old");
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  std::filesystem::create_symlink("target.opus", dir.file("link.opus"));
  struct Case {
    const char* name;
    std::string command;  // run by sh in the folder, after `wendra speak --models MODELS`
    std::string result;   // the file that then holds the audio
    std::string codec;
    double padding;  // seconds of silence the decoder may find past the speech
  } cases[] = {
      {"link", "-o link.opus Hello.", "target.opus", "opus", 0},
      {"FIFO, FLAC", "-o fifo.flac Hello. & cat fifo.flac > from-fifo.flac; wait $!", "from-fifo.flac", "flac", 0},
      {"FIFO, Opus", "-o fifo.opus Hello. & cat fifo.opus > from-fifo.opus; wait $!", "from-fifo.opus", "opus", 0},
      {"FIFO, MP3", "-o fifo.mp3 Hello. & cat fifo.mp3 > from-fifo.mp3; wait $!", "from-fifo.mp3", "mp3", 0.1},
      {"standard output", "-o - Hello. > stdout.mp3", "stdout.mp3", "pcm_s16le", 0},
  };
  for (const char* fifo : {"fifo.flac", "fifo.opus", "fifo.mp3"}) ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome =
        test::runProcess("/bin/sh", {"-c", "cd \"$0\" || exit; \"$1\" speak --models \"$2\" -s 1 " + c.command,
                                     dir.path().string(), WENDRA_CLI, models});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const test::DecodedAudio decoded = test::decodeAudioFile(dir.file(c.result));
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.codec, c.codec);
    EXPECT_NEAR(decoded.seconds(), 0.75 + c.padding / 2, 0.020 + c.padding / 2);  // "<en>Hello.</en>"
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.opus")));
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
}

// A writer killed outright leaves its temporary file; the next write of that file removes it.
TEST(WendraCliTest, TheNextRunRemovesTheTemporaryFileOfAKilledOne) {
  test::TempDir dir;
  const std::string wav = dir.write("out.wav", "the previous recording");
  test::ProcessOptions options;
  options.input = manyParagraphs(400);
  options.interruptSignal = SIGKILL;
  options.interruptWhen = [&] { return entries(dir.path()).size() > 1; };
  test::runProcess(WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-q", "64", "-o", wav, "-"}, options);
  ASSERT_EQ(entries(dir.path()).size(), 2u) << "kill -9 leaves the temporary file";

  Outcome next = runWendra({"speak", "--models", test::fixtureModelsDir(), "-o", wav, "Hello."});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.wav"});
}

TEST(WendraCliTest, AFullDiskKeepsTheOldFileAndSaysTheAudioWasNotSaved) {
  // The shell ignores SIGXFSZ (inherited) and limits files to 64 kB: writes past it fail with EFBIG.
  test::TempDir dir;
  const std::string wav = dir.write("out.wav", "the previous recording");
  test::ProcessOptions options;
  options.input = manyParagraphs(5);  // about 10 s of audio, 160 kB
  Outcome outcome =
      test::runProcess("/bin/sh",
                       {"-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" speak --models \"$1\" -o \"$2\" -", WENDRA_CLI,
                        test::fixtureModelsDir(), wav},
                       options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("wendra: The audio could not be saved.\nFile too large"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(slurp(wav), "the previous recording");
}

// 3 MB of text may make more speech than a WAV file at the fixture's 8000 Hz holds (74 h 33 min):
// refused once the text is cut into chunks, before any synthesis, and the old file stays.
TEST(WendraCliTest, ATextTooLongForOneWavFileIsRefusedBeforeAnySynthesis) {
  test::TempDir dir;
  const std::string wav = dir.write("out.wav", "the previous recording");
  std::string text;
  while (text.size() < 3'000'000) text += "The quick brown fox jumps over the lazy dog. ";
  const std::string book = dir.write("book.txt", text);
  Outcome outcome = runWendra({"speak", "--models", test::fixtureModelsDir(), "-o", wav, "-f", book});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("wendra: The audio could not be saved.\nThe text is too long for one WAV file: it may "
                             "make up to 80 h 17 min of speech, and a WAV file at 8000 Hz holds at most 74 h 33 min. "
                             "Split the text or use a compressed format.\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"book.txt", "out.wav"}));
  EXPECT_EQ(slurp(wav), "the previous recording");
}

TEST(WendraCliTest, TextCommandsAndUsageErrors) {
  const std::string documents = std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/";
  const std::string invalidLanguage = "wendra: Invalid language: xx. Available: en, ko, ja, ";
  const std::string speedRange = "wendra: option -s needs a number from 0.25 to 4";
  const std::string stepsRange = "wendra: option -q needs a whole number of at least 1 and at most 64";
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string out;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"normalize", "-l", "en", "Hello"}, "", 0, "<en>Hello.</en>\n", ""},
      {{"normalize", "-l", "ko"}, "e.g., this", 0, "<ko>for example, this.</ko>\n", ""},
      {{"normalize", "-l", "en", "-"}, std::string("a\0b", 3), 0, std::string("<en>a\0b.</en>\n", 14), ""},
      {{"chunks", "--max", "20", "Aaaa aaaa. Bbbb bbbb. Cc."}, "", 0, "[\"Aaaa aaaa.\",\"Bbbb bbbb. Cc.\"]\n", ""},
      {{"chunks"}, "  \n ", 0, "[\"\"]\n", ""},
      {{"chunks"}, std::string("a\0b", 3), 0, "[\"a\\u0000b\"]\n", ""},
      {{"normalize", "-l", "xx", "Hi"}, "", 2, "", invalidLanguage},
      {{"speak", "-l", "xx", "Hi"}, "", 2, "", invalidLanguage},
      {{"speak", "-s", "0.2", "Hi"}, "", 2, "", speedRange},
      {{"speak", "-s", "0.00001", "Hi"}, "", 2, "", speedRange},
      {{"speak", "-s", "4.5", "Hi"}, "", 2, "", speedRange},
      {{"speak", "-s", "1e38", "Hi"}, "", 2, "", speedRange},
      {{"speak", "-q", "0", "Hi"}, "", 2, "", stepsRange},
      {{"speak", "-q", "65", "Hi"}, "", 2, "", stepsRange},
      {{"speak", "-q", "100000000", "Hi"}, "", 2, "", stepsRange},
      {{"speak", "--bogus"}, "", 2, "", "wendra: unknown option --bogus\nTry 'wendra speak --help'"},
      {{"dance"}, "", 2, "", "wendra: unknown command \"dance\"\nTry 'wendra --help'"},
      {{}, "", 2, "", "wendra: missing command\n"},
      {{"help", "dance"}, "", 2, "", "wendra: unknown command \"dance\""},
      {{"check", "now"}, "", 2, "", "wendra: `wendra check` takes no arguments\nTry 'wendra check --help'"},
      // What speak -f and the window read from a document, to standard output.
      {{"text", documents + "two-columns.pdf"},
       "",
       0,
       "The left column starts and goes on down to its own end.\n\n"
       "Then the right column is read after it to the last line.\n",
       ""},
      {{"text", documents + "scanned.pdf"}, "", 1, "", "wendra: Could not read that file.\n\"scanned.pdf\" has no"},
      {{"text", documents + "million-parts.epub"}, "", 1, "", "wendra: Could not read that file.\n\"million-parts"},
      {{"text", "/nonexistent/a.md"}, "", 1, "", "wendra: Could not read that file.\n"},
      {{"text"}, "", 2, "", "wendra: `wendra text` takes one FILE\nTry 'wendra text --help'"},
      {{"text", "a.md", "b.md"}, "", 2, "", "wendra: `wendra text` takes one FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    Outcome outcome = runWendra(c.arguments, c.input);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err.rfind(c.err, 0), 0u) << outcome.err;
  }
}

TEST(WendraCliTest, EveryCommandHasItsHelpAndTheToolItsVersion) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // the start of standard output
  } cases[] = {
      {{"--version"}, "wendra " WENDRA_VERSION "\n"},
      {{"--help"}, "Usage: wendra COMMAND"},
      {{"-h"}, "Usage: wendra COMMAND"},
      {{"help"}, "Usage: wendra COMMAND"},
      {{"help", "speak"}, "Usage: wendra speak "},
      {{"speak", "--help"}, "Usage: wendra speak "},
      {{"speak", "-v", "M1", "-h", "Hello"}, "Usage: wendra speak "},  // help wins: nothing is spoken
      {{"normalize", "--help"}, "Usage: wendra normalize "},
      {{"text", "--help"}, "Usage: wendra text FILE\n"},
      {{"chunks", "-h"}, "Usage: wendra chunks "},
      {{"download", "--help"}, "Usage: wendra download "},
      {{"check", "--help"}, "Usage: wendra check\n"},
      {{"voices", "--help"}, "Usage: wendra voices\n"},
      {{"languages", "-h"}, "Usage: wendra languages\n"},
      {{"normalize", "--", "--help"}, "<en>--help.</en>\n"},  // after "--" it is text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    Outcome outcome = runWendra(c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind(c.out, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  // The exit statuses are documented where a user looks first.
  const std::string help = runWendra({"--help"}).out;
  EXPECT_NE(help.find("0 success; 1 failure; 2 wrong usage; 3 no sound output to play on"), std::string::npos);
  EXPECT_NE(help.find("130 interrupted (Ctrl+C); 143 "), std::string::npos);
  EXPECT_NE(runWendra({"speak", "--help"}).out.find("Exits with 3 when there is no sound output"), std::string::npos);
}

TEST(WendraCliTest, InputAndOutputFailuresAreErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string inputPath, outputPath;
    std::string err;  // found in standard error
  } cases[] = {
      {"output to a full disk", {"voices"}, "", "/dev/full", "wendra: could not write to standard output"},
      {"speak from a folder",
       {"speak", "--models", test::fixtureModelsDir(), "-o", "/dev/null", "-"},
       "/",
       "",
       "Is a directory: standard input"},
      {"normalize from a folder", {"normalize", "-"}, "/", "", "Is a directory: standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProcessOptions options;
    options.inputPath = c.inputPath;
    options.outputPath = c.outputPath;
    Outcome outcome = test::runProcess(WENDRA_CLI, c.arguments, options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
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
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err.rfind("wendra: There is no sound output to play on.\n", 0), 0u) << outcome.err;
  }
}

// Where no sound output opens (here ALSA, whose only device names a card that does not exist, and
// no sound server), `speak` has an exit status of its own, on which a script writes a file instead.
TEST(WendraCliTest, WithoutSoundOutputItExitsWithItsOwnStatus) {
  test::TempDir dir;
  const std::string alsaConfig =
      dir.write("asound.conf", "pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n");
  test::ProcessOptions options;
  options.env = {{"ALSA_CONFIG_PATH", alsaConfig},
                 {"PULSE_SERVER", "unix:" + dir.file("no-server")},
                 {"JACK_NO_START_SERVER", "1"},
                 {"JACK_DEFAULT_SERVER", "wendra-test-none"}};
  Outcome played = test::runProcess(WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "Hello."}, options);
  EXPECT_EQ(played.status, 3) << played.err;
  EXPECT_EQ(played.err.rfind("wendra: There is no sound output to play on.\nPortAudio ", 0), 0u) << played.err;
  EXPECT_TRUE(played.err.ends_with("\nUse -o FILE to write the speech to an audio file instead.\n")) << played.err;
  EXPECT_EQ(played.out, "");

  Outcome written = test::runProcess(
      WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-o", dir.file("hello.wav"), "Hello."}, options);
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("hello.wav")));
}

TEST(WendraCliTest, CtrlCStopsPlaybackAtOnce) {
  if (!PortAudioOutput().hasDefaultDevice()) GTEST_SKIP() << "no audio output device (run under scripts/audio-sink.sh)";
  std::string text;
  for (int i = 0; i < 10; ++i) text += "This paragraph takes about two seconds to say.\n\n";  // about 20 s in all
  test::TempDir dir;
  test::ProcessOptions options;
  options.input = text;
  // Sent 0.8 s after the load began (the loader's line on standard error, with --verbose), so the speech plays
  // however long the start took on a busy machine.
  options.errorPath = dir.file("err");
  std::optional<std::chrono::steady_clock::time_point> loading;
  options.interruptWhen = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!loading && !slurp(options.errorPath).empty()) loading = now;
    return loading && now - *loading > std::chrono::milliseconds(800);
  };
  Outcome outcome = test::runProcess(
      WENDRA_CLI, {"speak", "--verbose", "--models", test::fixtureModelsDir(), "-s", "1", "-"}, options);
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  // Far from the 20 s of speech, counted from the signal (the start can be slow on a busy machine).
  EXPECT_LT(std::chrono::steady_clock::now() - *loading, std::chrono::seconds(10));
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

// Ten paragraphs of different lengths, so that a piece out of place changes the file.
std::string paragraphsOfGrowingLength() {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += std::string(static_cast<std::size_t>(i) * 3, 'a') + ".\n\n";
  return text;
}

// With -o several chunks are synthesized at once (as many as the threads per run leave room for);
// the file must not differ from one made a chunk at a time. The fixture's audio does not depend on
// the noise, so the two files are equal byte for byte.
TEST(WendraCliTest, ParallelExportWritesTheSameFileAsOneChunkAtATime) {
  test::TempDir dir;
  std::map<std::string, std::string> files;
  const std::string allCores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  for (const std::string& threads : {allCores, std::string("1")}) {  // one chunk in flight; one per core
    test::ProcessOptions options;
    options.input = paragraphsOfGrowingLength();
    options.env = {{"WENDRA_THREADS", threads}, {"XDG_CACHE_HOME", dir.file("cache")}};
    const std::string wav = dir.file("threads-" + threads + ".wav");
    Outcome outcome =
        test::runProcess(WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-o", wav, "-"}, options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    files[threads] = slurp(wav);
  }
  ASSERT_GT(files["1"].size(), 44u + 2u * 10u * 2400u);
  EXPECT_TRUE(files["1"] == files[allCores]);
}

// A run killed outright (kill -9) while it writes the session cache leaves nothing that a later run
// trips over: that run speaks, and the cache ends up whole, without stray temporary files.
TEST(WendraCliTest, AKillWhileTheSessionCacheIsWrittenLeavesAUsableCache) {
  test::TempDir dir;
  const std::filesystem::path cacheRoot = dir.path() / "cache" / "wendra" / "ort";
  auto filesInCache = [&](bool temporary) {
    std::size_t count = 0;
    if (!std::filesystem::exists(cacheRoot)) return count;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cacheRoot)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && (name.find(".tmp.") != std::string::npos) == temporary) ++count;
    }
    return count;
  };
  test::ProcessOptions options;
  options.env = {{"XDG_CACHE_HOME", dir.file("cache")}};
  options.interruptSignal = SIGKILL;
  options.interruptWhen = [&] { return filesInCache(true) > 0; };
  Outcome killed = test::runProcess(
      WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-o", dir.file("killed.wav"), "Hello."}, options);
  ASSERT_EQ(killed.status, -1) << "the run ended before it could be killed while writing";

  test::ProcessOptions plain;
  plain.env = options.env;
  for (int run = 0; run < 2; ++run) {
    Outcome outcome = test::runProcess(
        WENDRA_CLI, {"speak", "--models", test::fixtureModelsDir(), "-s", "1", "-o", dir.file("x.wav"), "Hello."},
        plain);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(le32(slurp(dir.file("x.wav")), 40), 2u * 6000u);
  }
  EXPECT_EQ(filesInCache(false), 4u);
  EXPECT_EQ(filesInCache(true), 0u);
}

}  // namespace
}  // namespace wendra
