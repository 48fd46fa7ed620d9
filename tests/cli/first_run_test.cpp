// The first run end to end, offline: the demo model set served by the local model host (nginx on
// 127.0.0.1), downloaded with the real 16-file list by `wendra download` into a fresh data folder,
// checked by `wendra check`, then spoken with by `wendra speak`.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "support/process.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

TEST(FirstRunTest, DownloadsTheDemoVoiceFromTheLocalHostAndSpeaks) {
  test::TempDir data;
  test::ProcessOptions options;
  options.env = {{"XDG_DATA_HOME", data.path().string()}};

  test::ProcessResult download = test::runProcess(WENDRA_SOURCE_DIR "/scripts/model-host.sh",
                                                  {WENDRA_DEMO_MODELS, WENDRA_CLI, "download"}, options);
  ASSERT_EQ(download.status, 0) << download.out << download.err;
  EXPECT_NE(download.err.find("401.3 MB of 401.3 MB (100%)"), std::string::npos) << download.err;

  EXPECT_EQ(test::runProcess(WENDRA_CLI, {"check"}, options).status, 0);

  const std::string wav = data.file("hello.wav");
  test::ProcessResult speak = test::runProcess(WENDRA_CLI, {"speak", "-v", "M2", "-o", wav, "Hello world."}, options);
  ASSERT_EQ(speak.status, 0) << speak.err;
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u + 2 * 22050);  // more than half a second at 44100 Hz
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  double energy = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | bytes[i + 1] << 8);
    energy += static_cast<double>(sample) * sample;
  }
  EXPECT_GT(std::sqrt(energy / ((bytes.size() - 44) / 2)), 1000.0);  // speech, not silence
}

}  // namespace
}  // namespace wendra
