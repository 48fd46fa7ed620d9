// The export writers, read back by a real decoder (ffmpeg): each format at a rate it takes and at
// one it must resample, with the right length, codec, title and sound; and the replacement-file
// rule when an export is abandoned or the disk fills up.

#include "export/audio_file_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "core/error.h"
#include "support/decoded_audio.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

// A 440 Hz tone at half scale, `seconds` long.
std::vector<float> tone(std::int64_t sampleRate, double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * static_cast<double>(sampleRate))));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) /
                                                    static_cast<double>(sampleRate)));
  }
  return samples;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AudioFileWriterTest, EachFormatDecodesToTheSpeechItWasGiven) {
  struct Case {
    std::string name;
    std::int64_t sampleRate;  // the speech's
    std::string codec;
    std::int64_t fileRate;  // what the decoder reports
    bool titled;
  };
  const Case cases[] = {
      {"speech.wav", 44100, "pcm_s16le", 44100, false},
      {"speech.flac", 44100, "flac", 44100, true},
      {"speech.opus", 44100, "opus", 48000, true},
      {"speech.OGG", 24000, "opus", 48000, true},
      {"speech.mp3", 44100, "mp3", 44100, true},
      {"speech.mp3", 44056, "mp3", 48000, true},  // a rate MP3 does not take: resampled
  };
  const std::string title =
      titleFromText("  A tone\nof  forty   words, or thereabouts, to hear how the title is cut short.");
  ASSERT_EQ(title, "A tone of forty words, or thereabouts, to hear how the title");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " from " + std::to_string(c.sampleRate) + " Hz");
    test::TempDir dir;
    const std::string path = dir.file(c.name);
    const std::vector<float> samples = tone(c.sampleRate, 1.5);
    auto writer = openAudioFileWriter(path, c.sampleRate, title);
    // In uneven pieces, as chunks arrive.
    writer->append(std::vector<float>(samples.begin(), samples.begin() + 1000));
    writer->append(std::vector<float>(samples.begin() + 1000, samples.end()));
    writer->finish();

    const test::DecodedAudio decoded = test::decodeAudioFile(path);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.codec, c.codec);
    EXPECT_EQ(decoded.sampleRate, c.fileRate);
    EXPECT_NEAR(decoded.seconds(), 1.5, 0.020);
    EXPECT_EQ(decoded.title, c.titled ? title : "");
    EXPECT_NEAR(rms(decoded.samples), rms(samples), 0.1 * rms(samples));  // the tone, not silence or noise
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{c.name});
  }
}

TEST(AudioFileWriterTest, NothingHalfWrittenReplacesTheOldFile) {
  for (const std::string name : {"old.wav", "old.flac", "old.opus", "old.mp3"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const std::string path = dir.write(name, "the previous export");
    {
      auto writer = openAudioFileWriter(path, 44100, "Abandoned");
      writer->append(tone(44100, 2.0));
    }  // cancelled: destroyed unfinished
    EXPECT_EQ(slurp(path), "the previous export");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{name});

    // The disk fills up while the file is written (a file size limit stands in for it).
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<Error> failure;
    try {
      auto writer = openAudioFileWriter(path, 44100, "Too long");
      for (int i = 0; i < 20; ++i) writer->append(tone(44100, 1.0));
      writer->finish();
    } catch (const Error& error) {
      failure = error;
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->description().find(path), std::string::npos) << failure->description();
    EXPECT_EQ(slurp(path), "the previous export");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{name});
  }
}

TEST(AudioFileWriterTest, TheSuffixPicksTheFormat) {
  EXPECT_EQ(audioFileFormatFor("/a/b.FLAC"), AudioFileFormat::flac);
  EXPECT_EQ(audioFileFormatFor("b.ogg"), AudioFileFormat::opus);
  EXPECT_EQ(audioFileFormatFor("b.mp3"), AudioFileFormat::mp3);
  EXPECT_EQ(audioFileFormatFor("b.raw"), AudioFileFormat::wav);
  EXPECT_EQ(audioFileFormatFor("/dir.mp3/speech"), AudioFileFormat::wav);
}

}  // namespace
}  // namespace wendra
