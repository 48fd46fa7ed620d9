// `wendra download` and `wendra check` against the loopback test server serving the real list of
// 16 model files at their listed sizes, into a temporary data folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "core/file_lock.h"
#include "core/model_store.h"
#include "download/model_downloader.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace wendra {
namespace {

// The tool's messages name what to run, never the window's Resume and Retry buttons.
void expectNoButtons(const std::string& err) {
  for (const char* button : {"Resume", "Retry"}) EXPECT_EQ(err.find(button), std::string::npos) << err;
}

class WendraDownloadTest : public testing::Test {
 protected:
  WendraDownloadTest() {
    for (const ModelFile& file : ModelStore::files()) server_.addGeneratedFile(file.path, file.size);
  }

  test::ProcessResult wendra(const std::vector<std::string>& arguments, std::function<bool()> interruptWhen = {}) {
    test::ProcessOptions options;
    options.env = {{"XDG_DATA_HOME", data_.path().string()}};
    options.interruptWhen = std::move(interruptWhen);
    return test::runProcess(WENDRA_CLI, arguments, options);
  }

  std::string modelsDir() const { return data_.file("Wendra TTS/Models"); }
  std::string partOf(const std::string& path) const {
    std::string flat = path;
    std::replace(flat.begin(), flat.end(), '/', '_');
    return data_.file("Wendra TTS/Downloads/" + flat + ".part");
  }

  test::TestHttpServer server_;
  test::TempDir data_;
};

TEST_F(WendraDownloadTest, DownloadsEveryFileThenCheckPasses) {
  test::ProcessResult before = wendra({"check"});
  EXPECT_EQ(before.status, 1);
  EXPECT_NE(before.out.find("onnx/vocoder.onnx            missing"), std::string::npos) << before.out;

  test::ProcessResult download = wendra({"download", "--base-url", server_.baseUrl()});
  ASSERT_EQ(download.status, 0) << download.err;
  EXPECT_NE(download.err.find("All model files are installed"), std::string::npos) << download.err;
  EXPECT_EQ(download.out, "");  // progress and messages are not results
  for (const ModelFile& file : ModelStore::files()) {
    EXPECT_EQ(ModelStore::fileSize(modelsDir() + "/" + file.path), file.size) << file.path;
  }

  test::ProcessResult after = wendra({"check"});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 17);
}

TEST_F(WendraDownloadTest, CtrlCPausesAndTheNextRunResumesWithoutRefetching) {
  const std::string slowFile = "onnx/text_encoder.onnx";
  test::ServedFault slow;
  slow.bytesPerSecond = 4'000'000;
  server_.setFault(slowFile, slow);

  test::ProcessResult paused = wendra({"download", "--base-url", server_.baseUrl()},
                                      [&] { return ModelStore::fileSize(partOf(slowFile)) > 500'000; });
  EXPECT_EQ(paused.status, 130) << paused.err;
  EXPECT_NE(paused.err.find("paused"), std::string::npos) << paused.err;
  const std::int64_t kept = ModelStore::fileSize(partOf(slowFile));
  ASSERT_GT(kept, 500'000);
  EXPECT_EQ(ModelStore::fileSize(modelsDir() + "/onnx/duration_predictor.onnx"), 3700147);  // the first file is in

  server_.clearFault(slowFile);
  server_.clearRequests();
  test::ProcessResult resumed = wendra({"download", "--base-url", server_.baseUrl()});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, "/" + slowFile);  // the finished file is not fetched again
  EXPECT_EQ(requests.front().range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(requests.size(), ModelStore::files().size() - 1);
  EXPECT_EQ(wendra({"check"}).status, 0);
}

// The tool's titles say what to run, not which button to press: it has no Resume or Retry button.
TEST_F(WendraDownloadTest, FailuresShowTheTitleAndTheTechnicalLine) {
  struct Case {
    const char* name;
    std::string baseUrl;
    int status;
    std::string err;
  } cases[] = {
      {"not found", server_.baseUrl() + "missing/", 1,
       "wendra: The download failed. Run `wendra download` again to continue where it stopped.\n"
       "App.FetchError 0: The server answered with HTTP status 404.\n"},
      {"plain http to another host", "http://example.com/models/", 1,
       "wendra: The download failed. Run `wendra download` again to continue where it stopped.\nApp.SettingsError 1: "},
      {"nobody listening", "http://127.0.0.1:1/", 1,
       "wendra: No network connection. Connect to the internet and run `wendra download` again; finished files are "
       "kept."
       "\nCURL 7: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProcessResult result = wendra({"download", "--base-url", c.baseUrl});
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;  // after the progress lines
    expectNoButtons(result.err);
  }
}

// The window's Retry from scratch clears what stands in the way; the tool leaves it to the user
// and says where it is.
TEST_F(WendraDownloadTest, SomethingInTheWayOfAModelFileIsNamedAndLeftAlone) {
  const std::string inTheWay = modelsDir() + "/onnx/vocoder.onnx";
  std::filesystem::create_directories(inTheWay);
  test::ProcessResult blocked = wendra({"download", "--base-url", server_.baseUrl()});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("wendra: Something stands in the way of the model files. Remove it and run `wendra "
                             "download` again.\nPOSIX 21: A folder stands where a model file belongs: " +
                             inTheWay + "\n"),
            std::string::npos)
      << blocked.err;
  EXPECT_TRUE(std::filesystem::is_directory(inTheWay));

  std::filesystem::remove(inTheWay);
  EXPECT_EQ(wendra({"download", "--base-url", server_.baseUrl()}).status, 0);
}

// On a terminal the progress line is redrawn in place; however the download is stopped, that line
// is ended before the next message, which would otherwise run on at its end.
TEST_F(WendraDownloadTest, AStopSignalOnATerminalEndsTheProgressLine) {
  const std::string slowFile = "onnx/text_encoder.onnx";
  test::ServedFault slow;
  slow.bytesPerSecond = 2'000'000;
  server_.setFault(slowFile, slow);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(signal));
    test::ProcessOptions options;
    options.env = {{"XDG_DATA_HOME", data_.path().string()}};
    test::ProcessResult result =
        test::runProcess("/usr/bin/python3",
                         {WENDRA_SOURCE_DIR "/tests/cli/in_terminal.py", std::to_string(signal), slowFile, WENDRA_CLI,
                          "download", "--base-url", server_.baseUrl()},
                         options);
    const std::string shown = result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 200));
    EXPECT_EQ(result.status, 128 + signal) << shown;
    const std::size_t message = result.out.find("The download is paused.");
    ASSERT_NE(message, std::string::npos) << shown;
    EXPECT_EQ(result.out.substr(message - 2, 2), "\r\n") << shown;  // the terminal's line end
  }
}

TEST_F(WendraDownloadTest, ASecondDownloadOnTheSameFolderSaysSoAndExits) {
  // The window (or another `wendra download`) holds the folder's lock.
  std::filesystem::create_directories(data_.file("Wendra TTS"));
  FileLock held;
  ASSERT_EQ(held.tryLock(downloadLockPath(modelsDir())), FileLock::Attempt::acquired);
  test::ProcessResult second = wendra({"download", "--base-url", server_.baseUrl()});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find(std::string(kDownloadBusyErrorTitle) + "\n"), std::string::npos) << second.err;
  expectNoButtons(second.err);
  EXPECT_TRUE(server_.requests().empty());

  held.release();
  EXPECT_EQ(wendra({"download", "--base-url", server_.baseUrl()}).status, 0);
}

}  // namespace
}  // namespace wendra
