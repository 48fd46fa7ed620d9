#include "core/wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "core/error.h"
#include "core/file_io.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

std::uint32_t uint32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}

std::int16_t int16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                   (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

TEST(WavWriterTest, EmptyAudioIsAHeaderOnly) {
  const std::string bytes = wavFileBytes({}, 24000);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(uint32At(bytes, 4), 36u);
  EXPECT_EQ(uint32At(bytes, 40), 0u);
}

TEST(WavWriterTest, HeaderIsByteExact) {
  const std::string bytes = wavFileBytes({0.0f, 1.0f, -1.0f}, 8000);
  // clang-format off
  const unsigned char expected[] = {
      'R', 'I', 'F', 'F', 42, 0, 0, 0,              // 36 + 2 × 3
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 1, 0,                      // format block size, PCM, mono
      0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0,           // 8000 Hz, 16000 bytes per second
      2, 0, 16, 0, 'd', 'a', 't', 'a', 6, 0, 0, 0,  // frame size, bits, data size
      0, 0, 0xFF, 0x7F, 0x01, 0x80,                 // 0, 32767, -32767
  };
  // clang-format on
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(WavWriterTest, SampleRateAndByteRate) {
  const std::string bytes = wavFileBytes({0.25f}, 44100);
  EXPECT_EQ(uint32At(bytes, 24), 44100u);
  EXPECT_EQ(uint32At(bytes, 28), 88200u);
}

TEST(WavWriterTest, ConvertsSamplesByClampingAndTruncating) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float sample;
    std::int16_t expected;
  } cases[] = {
      {1.0f, 32767},        {-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},        {2.0f, 32767}, {-3.0f, -32767},
      {nan, 32767},         {-nan, 32767},   {inf, 32767},  {-inf, -32767},         {0.0f, 0},     {-0.0f, 0},
      {0.99999994f, 32766}, {1e-5f, 0},      {-1e-5f, 0},   {-0.99999994f, -32766},
  };
  std::vector<float> samples;
  for (const auto& c : cases) samples.push_back(c.sample);
  const std::string bytes = wavFileBytes(samples, 44100);
  ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "sample " << cases[i].sample);
    EXPECT_EQ(int16At(bytes, 44 + 2 * i), cases[i].expected);
  }
}

// The conversion rule across the whole float range (every sign, exponent, NaN payload and
// subnormal band, sampled), so no odd value escapes the clamping.
TEST(WavWriterTest, ConversionMatchesThePlainFormulaAcrossAllBitPatterns) {
  std::vector<float> samples;
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
    samples.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  for (float edge : {1.0f, -1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f), std::nextafter(1.0f, 2.0f),
                     std::nextafter(-1.0f, -2.0f)}) {
    samples.push_back(edge);
  }
  const std::string bytes = wavFileBytes(samples, 44100);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    const auto expected =
        x < 1.0f ? static_cast<std::int16_t>(std::trunc(std::max(x, -1.0f) * 32767.0f)) : std::int16_t{32767};
    ASSERT_EQ(int16At(bytes, 44 + 2 * i), expected) << "bits " << std::hex << std::bit_cast<std::uint32_t>(x);
  }
}

TEST(WavWriterTest, WritesTheSameBytesReplacingAnExistingFile) {
  test::TempDir dir;
  const std::string path = dir.write("speech.wav", std::string(1000, 'x'));
  const std::vector<float> samples{0.1f, -0.2f, 0.3f};
  writeWavFile(path, samples, 22050);
  EXPECT_EQ(readWholeFile(path), wavFileBytes(samples, 22050));
}

// The two ways of writing a file: all at once, and as the samples arrive (in two pieces here).
using WavWriteFunction = void (*)(const std::string&, const std::vector<float>&, std::int64_t);
void writeStreamed(const std::string& path, const std::vector<float>& samples, std::int64_t rate) {
  WavFileStream stream(path, rate);
  const auto half = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  stream.append(std::vector<float>(samples.begin(), half));
  stream.append(std::vector<float>(half, samples.end()));
  stream.finish();
}
const struct {
  const char* name;
  WavWriteFunction write;
} kWriters[] = {{"whole", &writeWavFile}, {"streamed", &writeStreamed}};

TEST(WavWriterTest, StreamedFileHasTheSameBytesAsTheWholeOne) {
  std::vector<float> long_(200000);  // several conversion blocks
  for (std::size_t i = 0; i < long_.size(); ++i) long_[i] = std::sin(static_cast<float>(i) * 0.01f);
  for (const std::vector<float>& samples : {std::vector<float>{}, std::vector<float>{0.5f, 2.0f, -3.0f}, long_}) {
    SCOPED_TRACE(samples.size());
    test::TempDir dir;
    const std::string path = dir.write("speech.wav", "old");
    writeStreamed(path, samples, 8000);
    EXPECT_EQ(readWholeFile(path), wavFileBytes(samples, 8000));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// While alive, files this process writes may not grow past `bytes` (a full disk, as far as the
// writer can tell: its writes fail with EFBIG instead of the process getting SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(WavWriterTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::vector<float> samples(50000, 0.25f);  // 100 kB of audio
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    test::TempDir dir;
    const std::string path = dir.write("speech.wav", "the previous recording");
    try {
      FileSizeLimit fullDisk(10000);
      writer.write(path, samples, 8000);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "POSIX");
      EXPECT_EQ(error.code(), EFBIG);
    }
    EXPECT_EQ(readWholeFile(path), "the previous recording");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
  // A stream given up before it is finished (a stop, a failed chunk) leaves things as they were.
  test::TempDir dir;
  const std::string path = dir.write("speech.wav", "the previous recording");
  {
    WavFileStream stream(path, 8000);
    stream.append(samples);
  }
  EXPECT_EQ(readWholeFile(path), "the previous recording");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A WAV streamed where nothing can be patched afterwards (a pipe, a file opened for appending)
// says "unknown size" in both size fields and then carries the samples; a regular file opened at
// some position (standard output redirected into a file) gets its real sizes patched at the end,
// relative to where the WAV began.
TEST(WavWriterTest, StreamedToADescriptorPatchesTheHeaderOnlyWhereItCan) {
  const std::vector<float> samples{0.5f, -0.25f, 0.125f};
  const std::string whole = wavFileBytes(samples, 8000);
  std::string streamedForm = whole;
  for (std::size_t offset : {4, 40}) streamedForm.replace(offset, 4, std::string(4, '\xFF'));

  // A pipe.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor readEnd(ends[0]);
  {
    WavFileStream stream(OutputFile(AdoptedDescriptor{ends[1], "the pipe"}), 8000);
    stream.append(samples);
    stream.finish();
  }
  std::string piped(whole.size() + 1, '\0');
  ASSERT_EQ(::read(readEnd.get(), piped.data(), piped.size()), static_cast<ssize_t>(whole.size()));
  piped.resize(whole.size());
  EXPECT_EQ(piped, streamedForm);

  // Regular files, opened after some bytes already written to them, at that position or appending.
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "appending" : "at a position");
    test::TempDir dir;
    const std::string path = dir.write("out", "12345");
    const int fd = ::open(path.c_str(), O_WRONLY | (append ? O_APPEND : 0));
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    WavFileStream stream(OutputFile(AdoptedDescriptor{fd, "standard output"}), 8000);
    stream.append(samples);
    stream.finish();
    EXPECT_EQ(readWholeFile(path), "12345" + (append ? streamedForm : whole));
  }
}

TEST(WavWriterTest, UnwritablePathIsAPosixErrorAndCreatesNothing) {
  test::TempDir dir;
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    try {
      writer.write(dir.file("missing/speech.wav"), {0.5f}, 44100);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "POSIX");
      EXPECT_EQ(error.code(), ENOENT);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Runs `write` and checks that it fails with the wavLimits error.
template <class F>
void expectWavLimits(F&& write) {
  try {
    write();
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.SynthesisError");
    EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::wavLimits)) << error.description();
  }
}

TEST(WavWriterTest, RefusesWhatTheHeaderCannotHold) {
  const struct {
    std::size_t count;
    std::int64_t rate;
    bool accepted;
  } cases[] = {
      {2147483629, 44100, true},
      {2147483630, 44100, false},
      {SIZE_MAX, 44100, false},
      {0, 1, true},
      {0, 268435455, true},
      {0, 268435456, false},
      {0, 0, false},
      {0, -44100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " samples at " << c.rate);
    if (c.accepted) {
      EXPECT_NO_THROW(checkWavLimits(c.count, c.rate));
    } else {
      expectWavLimits([&] { checkWavLimits(c.count, c.rate); });
    }
  }
}

TEST(WavWriterTest, BadRateFailsBeforeAnyFileIsTouched) {
  test::TempDir dir;
  const std::string fresh = dir.file("fresh.wav");
  const std::string existing = dir.write("existing.wav", "keep me");
  for (std::int64_t rate : {std::int64_t{0}, std::int64_t{268435456}}) {
    SCOPED_TRACE(rate);
    expectWavLimits([&] { writeWavFile(fresh, {0.5f}, rate); });
    expectWavLimits([&] { writeWavFile(existing, {0.5f}, rate); });
    expectWavLimits([&] { wavFileBytes({0.5f}, rate); });
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(readWholeFile(existing), "keep me");
  }
}

}  // namespace
}  // namespace wendra
