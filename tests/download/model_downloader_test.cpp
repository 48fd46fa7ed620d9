// The downloader against a real loopback HTTP server, real files and a real event loop. Most
// tests use a small stand-in for the model list so transfers take milliseconds; one test moves
// the real 16-file set (about 400 MB over loopback).

#include "download/model_downloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/file_io.h"
#include "download/byte_format.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using State = ModelDownloader::State;
using test::TestHttpServer;
using testing::ElementsAre;

// Creates the one QCoreApplication that the downloader's event-driven work needs, on the first
// call only; every later SetUp finds the static already built. argc and argv are static because
// QCoreApplication keeps a reference to argc and to the argument array for as long as it lives.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "model_downloader_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: it must outlive every test, and the process ends right after them.
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

// Runs the event loop until `done` holds; false after `limit` (a hung download).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  QTimer ticker;  // wakes the loop so `done` and the limit are looked at regularly
  ticker.start(10);
  // The deadline starts here, so the limit counts from the call. A false return lets the caller's
  // ASSERT_TRUE report a hang instead of blocking the test forever.
  QDeadlineTimer deadline(limit.count());
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // This blocks until some event arrives. Without the 10 ms ticker, a quiet loop could sleep
    // long past the deadline, because no event would come to end the wait.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Creates `path` and its parents as folders; returns it.
std::string makeFolders(const std::string& path) {
  // Folders that already exist are not an error, so a case may build on a path that an earlier
  // call made.
  fs::create_directories(path);
  return path;
}

// Creates a file of `size` bytes (sparse, so the real sizes cost nothing).
void makeFile(const fs::path& path, std::int64_t size) {
  fs::create_directories(path.parent_path());
  // Writing an empty string creates or truncates the file. resize_file then extends it with zero
  // bytes that take no disk space, so a 50 MB partial file costs nothing.
  writeWholeFile(path.string(), "");
  fs::resize_file(path, static_cast<std::uintmax_t>(size));
}

using test::ScopedEnvironment;

// Each of these four helpers returns a ServedFault with one field set and the rest left at their
// defaults, for server_.setFault on one path: a throttle, a fixed status, a connection cut after a
// byte count, or a redirect.
test::ServedFault throttledTo(std::int64_t bytesPerSecond) {
  test::ServedFault fault;
  fault.bytesPerSecond = bytesPerSecond;
  return fault;
}
test::ServedFault answering(int status) {
  test::ServedFault fault;
  fault.status = status;
  return fault;
}
test::ServedFault droppedAfter(std::int64_t bytes) {
  test::ServedFault fault;
  fault.dropAfterBytes = bytes;
  return fault;
}
test::ServedFault redirectedTo(const std::string& location) {
  test::ServedFault fault;
  fault.redirectTo = location;
  return fault;
}

// Each test gets its own temporary folder, loopback server and fake clock. Models and Downloads
// live inside that folder, and plan() wires a downloader to them and to the server.
class ModelDownloaderTest : public testing::Test {
 protected:
  // The application must exist before any downloader or timer is made.
  void SetUp() override { ensureApplication(); }

  // Two exact files and a voice style, served with their listed sizes unless a test says otherwise.
  std::vector<ModelFile> files_ = {
      {"onnx/model.onnx", 300000, true}, {"onnx/tts.json", 5000, true}, {"voice_styles/F1.json", 150000, false}};

  // Serves each listed file as generated content of its listed size. A later addGeneratedFile on
  // the same path serves that size instead, as the acceptance cases rely on.
  void serveAll() {
    for (const ModelFile& file : files_) server_.addGeneratedFile(file.path, file.size);
  }

  DownloadPlan plan() {
    DownloadPlan plan;
    plan.files = files_;
    plan.modelsDir = modelsDir();
    plan.downloadsDir = downloadsDir();
    plan.baseUrl = server_.baseUrl();
    // The lambda reads now_ through this on every call, so a test moves the downloader's time just
    // by adding to now_. Speed sampling then depends only on what the test adds.
    plan.now = [this] { return now_; };
    return plan;
  }

  // A downloader whose state changes are recorded in states_.
  std::unique_ptr<ModelDownloader> make(DownloadPlan plan) {
    auto downloader = std::make_unique<ModelDownloader>(std::move(plan));
    // The connection lives as long as the downloader. states_ keeps every emitted state in order,
    // so ElementsAre can see passing states such as needsDownload during a retry.
    QObject::connect(downloader.get(), &ModelDownloader::stateChanged,
                     [this](State state) { states_.push_back(state); });
    return downloader;
  }
  std::unique_ptr<ModelDownloader> make() { return make(plan()); }

  // Waits for the running download to end.
  static bool settles(const ModelDownloader& downloader) {
    // Any state other than downloading counts as settled, so this returns at once for a downloader
    // that was never started. It returns false after 60 s without settling.
    return waitUntil([&] { return downloader.state() != State::downloading; });
  }

  std::string modelsDir() const { return temp_.file("Models"); }
  std::string downloadsDir() const { return temp_.file("Downloads"); }
  std::string installed(std::size_t i) const { return modelsDir() + "/" + files_[i].path; }
  // ModelStore computes the partial file's path from the downloads folder and the file entry, so
  // tests need not know how it is named.
  std::string part(std::size_t i) const { return ModelStore::partPathIn(downloadsDir(), files_[i]); }
  // The server records request paths with their leading slash.
  std::string requestPath(std::size_t i) const { return "/" + files_[i].path; }

  // Whether file i is installed with exactly the bytes the server serves for `size`.
  ::testing::AssertionResult installedIntact(std::size_t i, std::optional<std::int64_t> size = std::nullopt) const {
    // With no size given, the file must have its listed size. Acceptance cases pass the served
    // size instead, which may differ for voice styles.
    const std::int64_t expected = size.value_or(files_[i].size);
    if (ModelStore::fileSize(installed(i)) != expected) {
      return ::testing::AssertionFailure()
             << files_[i].path << " has " << ModelStore::fileSize(installed(i)) << " bytes";
    }
    // Size alone cannot reveal bytes written at the wrong offset or old bytes left in place.
    // Comparing with the server's generated content for that length does.
    if (readWholeFile(installed(i)) != TestHttpServer::generatedContent(expected)) {
      return ::testing::AssertionFailure() << files_[i].path << " has the wrong bytes";
    }
    return ::testing::AssertionSuccess();
  }

  // A Downloads folder that was never created counts as empty.
  bool downloadsEmpty() const { return !fs::exists(downloadsDir()) || fs::is_empty(downloadsDir()); }

  test::TempDir temp_;
  TestHttpServer server_;
  // now_ starts at the clock's epoch and moves only when a test adds to it.
  std::chrono::steady_clock::time_point now_{};
  std::vector<State> states_;
};

TEST_F(ModelDownloaderTest, ConstructionReflectsTheRealFileListOnDisk) {
  const std::vector<ModelFile>& all = ModelStore::files();
  // listed sums every listed size, exactSum only the exact files. The voice styles therefore
  // account for the difference, 2920000 bytes; the last case shows one of them counted at its
  // listed 292000.
  const std::int64_t listed = 401281202;
  const std::int64_t exactSum = 398361202;
  struct Case {
    const char* name;
    std::function<void(const std::string& models, const std::string& downloads)> prepare;
    State state;
    std::int64_t done;
    std::int64_t total;
  };
  // Writes every file: exact ones at their listed size, every voice style at voiceSize.
  auto installAll = [&](const std::string& models, std::int64_t voiceSize) {
    for (const ModelFile& file : all) makeFile(models + "/" + file.path, file.exact ? file.size : voiceSize);
  };
  const Case cases[] = {
      {"nothing on disk", [](auto&, auto&) {}, State::needsDownload, 0, listed},
      {"every file complete, voice styles of any size above 100000 bytes",
       [&](auto& models, auto&) {
         installAll(models, 150000);
         // With the voice styles at 150000 and M5.json rewritten at 100001, done and total both
         // equal the bytes on disk. A complete voice style counts with its own size, not the
         // listed one.
         makeFile(models + "/voice_styles/M5.json", 100001);
       },
       State::ready, exactSum + 9 * 150000 + 100001, exactSum + 9 * 150000 + 100001},
      {"half of the vocoder in its partial file",
       [&](auto&, auto& downloads) { makeFile(ModelStore::partPathIn(downloads, all[3]), 50712097); }, State::paused,
       50712097, listed},
      {"a partial file longer than its exact size counts with the listed size",
       [&](auto&, auto& downloads) { makeFile(ModelStore::partPathIn(downloads, all[4]), 9000); }, State::paused, 8253,
       listed},
      {"an installed voice style of 100000 bytes counts nothing",
       [&](auto& models, auto&) {
         installAll(models, 150000);
         // F1.json at exactly 100000 bytes is not complete. done leaves it out (exactSum + 9 ×
         // 150000), while total adds it at its listed 292000, so the state is paused, not ready.
         makeFile(models + "/voice_styles/F1.json", 100000);
       },
       State::paused, exactSum + 9 * 150000, exactSum + 9 * 150000 + 292000},
  };
  // A partial file counts its bytes up to its file's listed size: 9000 bytes for a file listed at
  // 8253 count 8253. Any partial file or incomplete voice style leaves the downloader paused on
  // construction.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps each case from seeing another's files. The plan leaves files
    // and baseUrl at their defaults, so the real 16-file list is used.
    test::TempDir dir;
    DownloadPlan plan;
    plan.modelsDir = dir.file("Models");
    plan.downloadsDir = dir.file("Downloads");
    c.prepare(plan.modelsDir, plan.downloadsDir);
    ModelDownloader downloader(plan);
    EXPECT_EQ(downloader.state(), c.state);
    EXPECT_EQ(downloader.doneBytes(), c.done);
    EXPECT_EQ(downloader.totalBytes(), c.total);
    // overall is done over total: 50712097 / 401281202 in the vocoder case, and 1.0 when ready.
    EXPECT_DOUBLE_EQ(downloader.overall(), static_cast<double>(c.done) / static_cast<double>(c.total));
    // progress has one entry per listed file, whatever is on disk.
    EXPECT_EQ(downloader.progress().size(), 16u);
    EXPECT_TRUE(downloader.errorTitle().isEmpty());
  }
}

TEST_F(ModelDownloaderTest, DownloadsEveryFileInOrderAndInstallsIt) {
  serveAll();
  DownloadPlan plan = this->plan();
  plan.baseUrl.pop_back();  // a base without its final "/" still works
  auto downloader = make(plan);
  ASSERT_EQ(downloader->state(), State::needsDownload);
  std::vector<qint64> done;
  // Records each doneBytes report so the test can check that they never go down.
  QObject::connect(downloader.get(), &ModelDownloader::doneBytesChanged, [&](qint64 bytes) { done.push_back(bytes); });

  downloader->start();
  ASSERT_TRUE(settles(*downloader));

  // needsDownload is not recorded, since the downloader was already in that state when it was
  // built.
  EXPECT_THAT(states_, ElementsAre(State::downloading, State::ready));
  for (std::size_t i = 0; i < files_.size(); ++i) EXPECT_TRUE(installedIntact(i));
  EXPECT_TRUE(downloadsEmpty());
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  // 455000 is 300000 + 5000 + 150000, the three listed sizes.
  EXPECT_EQ(downloader->doneBytes(), 455000);
  EXPECT_EQ(downloader->totalBytes(), 455000);
  EXPECT_EQ(downloader->overall(), 1.0);
  // When ready, each file's progress equals its size.
  EXPECT_EQ(downloader->progress(), downloader->sizes());
  EXPECT_TRUE(downloader->currentFile().isEmpty());
  EXPECT_TRUE(downloader->speedText().isEmpty());
  const auto requests = server_.requests();
  // One request per file, in list order, none carrying a Range header because no partial file
  // existed.
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].path, requestPath(i));
    EXPECT_EQ(requests[i].range, "");
  }
}

TEST_F(ModelDownloaderTest, CancelPausesAndStartContinuesTheSamePartialFile) {
  serveAll();
  // At 100000 bytes per second the 300000-byte file takes about three seconds, which leaves time
  // to cancel midway.
  server_.setFault(files_[0].path, throttledTo(100000));
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(waitUntil([&] { return downloader->progress()[0] >= 20000; }));
  // The speed comes from the fake clock. Moving it a second, past the 0.7 s sample interval, lets
  // a sample be taken on the next report.
  now_ += 1s;
  ASSERT_TRUE(waitUntil([&] { return !downloader->speedText().isEmpty(); }));

  // While a download runs, check and start change nothing.
  downloader->check();
  downloader->start();
  EXPECT_EQ(downloader->state(), State::downloading);
  // Still one request: neither the check nor the second start began another transfer.
  EXPECT_EQ(server_.requests().size(), 1u);

  downloader->cancel();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_THAT(states_, ElementsAre(State::downloading, State::paused));
  EXPECT_TRUE(downloader->speedText().isEmpty());
  EXPECT_TRUE(downloader->errorTitle().isEmpty());
  EXPECT_TRUE(downloader->errorDetails().isEmpty());
  // After a pause, the current file stays named so the user sees where it stopped.
  EXPECT_EQ(downloader->currentFile(), "onnx/model.onnx");
  // What was received is kept in the partial file: at least the 20000 bytes seen, and less than
  // the whole.
  const std::int64_t kept = ModelStore::fileSize(part(0));
  EXPECT_GE(kept, 20000);
  EXPECT_LT(kept, files_[0].size);
  EXPECT_EQ(downloader->progress()[0], kept);

  server_.clearFault(files_[0].path);
  server_.clearRequests();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_EQ(downloader->state(), State::ready);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, requestPath(0));
  // Resume asks for the bytes from the partial file's length onward.
  EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_TRUE(installedIntact(0));
}

TEST_F(ModelDownloaderTest, ARangedRequestAnsweredWithTheWholeFileIsWrittenFromTheStart) {
  serveAll();
  test::ServedFault wholeFile;
  // The server sends the whole file and ignores the Range header. installedIntact then shows that
  // the 1000 bytes of 'x' were replaced, not added to.
  wholeFile.ignoreRange = true;
  server_.setFault(files_[0].path, wholeFile);
  // makeFile creates the Downloads folder; the write then puts 1000 bytes in the partial file.
  makeFile(part(0), 0);
  writeWholeFile(part(0), std::string(1000, 'x'));
  auto downloader = make();
  // A partial file alone makes the state paused on construction.
  ASSERT_EQ(downloader->state(), State::paused);
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_EQ(downloader->state(), State::ready);
  EXPECT_EQ(server_.requests().at(0).range, "bytes=1000-");
  EXPECT_TRUE(installedIntact(0));
}

TEST_F(ModelDownloaderTest, A416AnswerDeletesThePartialFileSoResumeStartsOver) {
  serveAll();
  makeFile(part(0), 0);
  writeWholeFile(part(0), std::string(300001, 'x'));  // longer than the file: the server has nothing there
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  // The 416 answer ends the download as failed and deletes the partial file, so the next start
  // asks from byte 0.
  EXPECT_EQ(downloader->state(), State::failed);
  EXPECT_EQ(downloader->errorDetails(), "App.FetchError 0: The server answered with HTTP status 416.");
  EXPECT_FALSE(fs::exists(part(0)));

  server_.clearRequests();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_EQ(downloader->state(), State::ready);
  EXPECT_TRUE(downloader->errorTitle().isEmpty());
  // An empty range means no Range header was sent.
  EXPECT_EQ(server_.requests().at(0).range, "");
  EXPECT_TRUE(installedIntact(0));
}

// After kill -9 between the last write and the install, the partial file holds the whole file.
TEST_F(ModelDownloaderTest, ACompletePartialFileIsInstalledWithoutARequest) {
  serveAll();
  fs::create_directories(downloadsDir());
  // The partial file holds the full 300000 bytes of the right content.
  writeWholeFile(part(0), TestHttpServer::generatedContent(files_[0].size));
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_EQ(downloader->state(), State::ready) << downloader->errorDetails().toStdString();
  EXPECT_TRUE(installedIntact(0));
  // The other two files may still be fetched; only file 0 must not be.
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, requestPath(0));
  EXPECT_TRUE(downloadsEmpty());
}

// A user who moved the large Models folder to another disk and left a symbolic link behind.
TEST_F(ModelDownloaderTest, InstallsIntoAModelsFolderOnAnotherFileSystem) {
  std::string otherDisk = "/dev/shm/wendra-test-XXXXXX";
  // mkdtemp replaces XXXXXX in place, so the string then holds the name of the folder it made.
  if (::mkdtemp(otherDisk.data()) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  struct RemoveAfterwards {
    std::string path;
    // Removes the folder even when an ASSERT returns early.
    ~RemoveAfterwards() { fs::remove_all(path); }
  } cleanup{otherDisk};
  struct statfs here {
  }, there{};
  ASSERT_EQ(::statfs(temp_.path().c_str(), &here), 0);
  ASSERT_EQ(::statfs(otherDisk.c_str(), &there), 0);
  // An equal fsid means the same file system, where this test would cross nothing, so it skips.
  if (std::memcmp(&here.f_fsid, &there.f_fsid, sizeof here.f_fsid) == 0) {
    GTEST_SKIP() << "/dev/shm is on the same file system as " << temp_.path();
  }
  // Models becomes a link to /dev/shm while Downloads stays in the temporary folder. Each install
  // therefore moves a file between file systems, which rename cannot do.
  fs::create_symlink(otherDisk, modelsDir());
  serveAll();
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_EQ(downloader->state(), State::ready) << downloader->errorDetails().toStdString();
  for (std::size_t i = 0; i < files_.size(); ++i) EXPECT_TRUE(installedIntact(i));
  EXPECT_TRUE(downloadsEmpty());
  EXPECT_EQ(server_.requests().size(), files_.size());
  // Nothing but the installed files is left beside them.
  std::vector<std::string> left;
  // Any temporary file the install used beside its target must be gone.
  for (const auto& entry : fs::recursive_directory_iterator(otherDisk)) {
    if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), otherDisk).string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("onnx/model.onnx", "onnx/tts.json", "voice_styles/F1.json"));
}

// The same with a full disk there: the copy fails, and nothing is lost or left behind.
TEST_F(ModelDownloaderTest, AFailedInstallOnAnotherFileSystemKeepsThePartialFile) {
  const std::string otherDisk = temp_.file("small-disk");
  fs::create_directory(otherDisk);
  // Mounting needs privileges, so the test skips where the mount is refused.
  if (::mount("tmpfs", otherDisk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct UnmountAfterwards {
    std::string path;
    // MNT_DETACH unmounts even when something still holds the mount open.
    ~UnmountAfterwards() { ::umount2(path.c_str(), MNT_DETACH); }
  } cleanup{otherDisk};
  // 64k cannot hold the 300000-byte first file, so its install runs out of space (ENOSPC, POSIX
  // 28).
  fs::create_symlink(otherDisk, modelsDir());
  serveAll();
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_EQ(downloader->state(), State::failed);
  EXPECT_EQ(downloader->errorTitle(), kDiskFullErrorTitle);
  EXPECT_THAT(downloader->errorDetails().toStdString(), testing::StartsWith("POSIX 28: "));
  // The partial file still holds every byte, so nothing received is lost.
  EXPECT_EQ(readWholeFile(part(0)), TestHttpServer::generatedContent(files_[0].size)) << "the partial file is kept";
  EXPECT_EQ(downloader->progress()[0], files_[0].size);
  // No half-copied file may stay on the small disk.
  for (const auto& entry : fs::recursive_directory_iterator(otherDisk)) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " was left behind";
  }
}

// One failing download per case: the message chosen for it and what is left on disk.
struct FailureCase {
  const char* name;
  std::function<void(TestHttpServer&, DownloadPlan&)> prepare;
  const char* title;
  // A matcher rather than a string, because some messages carry system text or a byte count that
  // varies.
  testing::Matcher<std::string> details;
  // A no-op unless a case has more to check on the failed downloader.
  std::function<void(const ModelDownloader&)> alsoCheck = [](const ModelDownloader&) {};
};

// gtest prints a parameter through PrintTo, so failures name the case.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Inherits the fixture, so each case gets its own server, folders and clock.
class DownloadFailureTest : public ModelDownloaderTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, EndsFailedWithTheMessageForTheError) {
  const FailureCase& c = GetParam();
  serveAll();
  DownloadPlan plan = this->plan();
  // prepare may change the server or the plan before the downloader is built from it.
  c.prepare(server_, plan);
  auto downloader = make(plan);
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  // Every case fails straight after downloading, with no retry in between.
  EXPECT_THAT(states_, ElementsAre(State::downloading, State::failed));
  EXPECT_EQ(downloader->errorTitle().toStdString(), c.title);
  EXPECT_THAT(downloader->errorDetails().toStdString(), c.details);
  EXPECT_TRUE(downloader->speedText().isEmpty());
  c.alsoCheck(*downloader);
}

// ConnectionRefused points the plan at port 1 on this computer, where the connection is refused
// (CURL 7). PlainHttpToAnotherComputer is refused by the settings check before any request.
const FailureCase kFailureCases[] = {
    {"NotFound", [](TestHttpServer& server, auto&) { server.setFault("onnx/tts.json", answering(404)); },
     kDownloadFailedErrorTitle, testing::Eq("App.FetchError 0: The server answered with HTTP status 404."),
     [](const ModelDownloader& d) {
       EXPECT_EQ(d.currentFile(), "onnx/tts.json");
       // The first file was installed before the second answered 404, and it stays installed.
       EXPECT_EQ(d.progress()[0], 300000) << "the first file is installed and kept";
     }},
    {"ConnectionRefused", [](auto&, DownloadPlan& plan) { plan.baseUrl = "http://127.0.0.1:1/"; }, kNetworkErrorTitle,
     testing::StartsWith("CURL 7: ")},
    {"ConnectionDroppedMidFile",
     [](TestHttpServer& server, auto&) { server.setFault("onnx/model.onnx", droppedAfter(100000)); },
     kNetworkErrorTitle, testing::StartsWith("CURL 18: "),
     [](const ModelDownloader& d) { EXPECT_EQ(d.progress()[0], 100000) << "the bytes received are kept"; }},
    {"DiskFull",
     [](auto&, DownloadPlan& plan) {
       fs::create_directories(plan.downloadsDir);
       // The partial file's path is a link to /dev/full, so every write to it fails with ENOSPC.
       fs::create_symlink("/dev/full", ModelStore::partPathIn(plan.downloadsDir, plan.files[0]));
     },
     kDiskFullErrorTitle, testing::StartsWith("POSIX 28: No space left on device")},
    {"RedirectToPlainHttpOnAnotherComputer",
     [](TestHttpServer& server, auto&) {
       // The redirect is refused before any byte is written, so progress stays at 0.
       server.setFault("onnx/model.onnx", redirectedTo("http://192.0.2.1/onnx/model.onnx"));
     },
     kDownloadFailedErrorTitle,
     testing::StartsWith(
         "App.FetchError 2: The server redirected the download to \"http://192.0.2.1/onnx/model.onnx\""),
     [](const ModelDownloader& d) { EXPECT_EQ(d.progress()[0], 0); }},
    {"ResumedFromTheWrongByte",
     [](TestHttpServer& server, DownloadPlan& plan) {
       fs::create_directories(plan.downloadsDir);
       // With 150000 bytes already there, the downloader asks from byte 150000. The server answers
       // with a range starting at 100000, which must not be added to the partial file.
       writeWholeFile(ModelStore::partPathIn(plan.downloadsDir, plan.files[0]),
                      TestHttpServer::generatedContent(150000));
       test::ServedFault wrongStart;
       wrongStart.rangeStartsAt = 100000;
       server.setFault("onnx/model.onnx", wrongStart);
     },
     kDownloadFailedErrorTitle, testing::StartsWith("App.FetchError 3: "),
     [](const ModelDownloader& d) { EXPECT_EQ(d.progress()[0], 150000) << "the partial file is kept as it was"; }},
    {"EndlessBody",
     [](TestHttpServer& server, auto&) {
       test::ServedFault endless = throttledTo(2000000);  // slow enough not to fill a disk if it is not stopped
       endless.endlessBody = true;
       // The body never ends, so the message reports however many bytes had come when the transfer
       // stopped; the regex matches any count.
       server.setFault("onnx/tts.json", endless);
     },
     kDownloadFailedErrorTitle,
     testing::MatchesRegex(
         "App\\.FetchError 1: onnx/tts\\.json has the wrong size \\([0-9]+ bytes, expected 5000\\)\\."),
     [](const ModelDownloader& d) { EXPECT_EQ(d.progress()[1], 0) << "the partial file is thrown away"; }},
    {"PlainHttpToAnotherComputer", [](auto&, DownloadPlan& plan) { plan.baseUrl = "http://example.org/models/"; },
     kDownloadFailedErrorTitle,
     testing::Eq("App.SettingsError 1: The model address \"http://example.org/models/\" must use https (plain http "
                 "is allowed only to this computer).")},
};

// Names each instance after its case, so a failure reads like …/NotFound.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// How a fetched file is judged: one served file differs from its listed size or has no length.
struct AcceptanceCase {
  const char* name;
  // Index into files_ of the file served differently.
  std::size_t index;
  std::int64_t servedSize;
  // When set, the response has no Content-Length, so the size is known only when the body ends.
  bool withoutLength;
  const char* badSizeDetails;  // nullptr: accepted
};

void PrintTo(const AcceptanceCase& c, std::ostream* out) { *out << c.name; }

class FetchedFileAcceptanceTest : public ModelDownloaderTest, public testing::WithParamInterface<AcceptanceCase> {};

TEST_P(FetchedFileAcceptanceTest, InstallsTheFileOrRejectsIt) {
  const AcceptanceCase& c = GetParam();
  serveAll();
  // Re-serving the path at servedSize replaces the listed size that serveAll gave it.
  server_.addGeneratedFile(files_[c.index].path, c.servedSize);
  if (c.withoutLength) {
    test::ServedFault chunked;
    chunked.omitContentLength = true;
    server_.setFault(files_[c.index].path, chunked);
  }
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  if (c.badSizeDetails == nullptr) {
    EXPECT_EQ(downloader->state(), State::ready);
    EXPECT_TRUE(installedIntact(c.index, c.servedSize));
    EXPECT_EQ(downloader->sizes()[c.index], c.servedSize);
  } else {
    EXPECT_EQ(downloader->state(), State::failed);
    EXPECT_EQ(downloader->errorTitle(), kDownloadFailedErrorTitle);
    EXPECT_EQ(downloader->errorDetails().toStdString(), c.badSizeDetails);
    // A rejected file is neither kept as a partial file nor installed, and its progress drops to
    // 0.
    EXPECT_FALSE(fs::exists(part(c.index)));
    EXPECT_FALSE(fs::exists(installed(c.index)));
    EXPECT_EQ(downloader->progress()[c.index], 0);
  }
}

// Exact files are accepted only at their listed size, with or without a length. Voice styles are
// accepted at any size from 100000 bytes up, and 99999 bytes is rejected.
const AcceptanceCase kAcceptanceCases[] = {
    {"ExactFileTooShort", 1, 4000, false,
     "App.FetchError 1: onnx/tts.json has the wrong size (4000 bytes, expected 5000)."},
    {"ExactFileTooLongWithoutLength", 1, 5001, true,
     "App.FetchError 1: onnx/tts.json has the wrong size (5001 bytes, expected 5000)."},
    {"ExactFileWithoutLength", 1, 5000, true, nullptr},
    {"VoiceStyleOfAnotherSize", 2, 123456, false, nullptr},
    {"VoiceStyleWithoutLength", 2, 123456, true, nullptr},
    {"VoiceStyleOf100000Bytes", 2, 100000, false, nullptr},
    {"VoiceStyleOf99999Bytes", 2, 99999, false,
     "App.FetchError 1: voice_styles/F1.json has the wrong size (99999 bytes, expected 99999)."},
};

INSTANTIATE_TEST_SUITE_P(Cases, FetchedFileAcceptanceTest, testing::ValuesIn(kAcceptanceCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ModelDownloaderTest, AnAccepted100000ByteVoiceStyleIsIncompleteForTheNextCheck) {
  serveAll();
  server_.addGeneratedFile(files_[2].path, 100000);
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  ASSERT_EQ(downloader->state(), State::ready);
  downloader->check();
  // The 100000-byte voice style was accepted when fetched, but a check of the disk counts a voice
  // style complete only above 100000 bytes, so the state falls back to paused.
  EXPECT_EQ(downloader->state(), State::paused);
  EXPECT_EQ(downloader->progress()[2], 0);
  // 305000 is the two exact files, 300000 + 5000; the voice style counts nothing.
  EXPECT_EQ(downloader->doneBytes(), 305000);
}

TEST_F(ModelDownloaderTest, RetryFromScratchDropsPartialFilesButKeepsInstalledOnes) {
  serveAll();
  // The connection is cut after 2000 bytes of tts.json, leaving a 2000-byte partial file.
  server_.setFault(files_[1].path, droppedAfter(2000));
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  ASSERT_EQ(downloader->state(), State::failed);
  ASSERT_EQ(ModelStore::fileSize(part(1)), 2000);

  server_.clearFault(files_[1].path);
  server_.clearRequests();
  states_.clear();
  // The states start with needsDownload because the retry first throws the partial files away.
  downloader->retryFromScratch();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_THAT(states_, ElementsAre(State::needsDownload, State::downloading, State::ready));
  EXPECT_TRUE(downloader->errorTitle().isEmpty());
  const auto requests = server_.requests();
  // model.onnx stays installed and is not fetched again. tts.json is fetched from byte 0 without a
  // Range header, then F1.json.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, requestPath(1));
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].path, requestPath(2));
  EXPECT_TRUE(installedIntact(1));
}

// Something other than a file where a model file belongs (or other than a folder where one of its
// folders belongs) fails every install alike, so fetching it again never helps: the download names
// it before fetching the file, without counting that file's bytes, and Retry from scratch removes
// it, as far as it lies inside the models folder and is not reached through a link.
TEST_F(ModelDownloaderTest, WhatStandsWhereAModelFileBelongsIsNamedAndRetryFromScratchRemovesIt) {
  serveAll();
  struct Case {
    const char* name;
    std::function<void(const std::string& models, const std::string& outside)> prepare;
    std::string inTheWay;  // relative to the case's folder; empty: nothing blocks the download
    const char* details;   // the technical line before the path
    bool removedByRetry;
    std::string kept;  // relative to the case's folder: what must survive the retry
  };
  // POSIX 21 and 20 are EISDIR and ENOTDIR. The full details are this text followed by the
  // absolute path of what stands in the way.
  const char* kFolder = "POSIX 21: A folder stands where a model file belongs: ";
  const char* kNotFolder = "POSIX 20: Not a folder, where the model files need one: ";
  const Case cases[] = {
      {"a folder with files in it where a model file belongs",
       [](auto& models, auto&) { writeWholeFile(makeFolders(models + "/onnx/model.onnx/inside") + "/a", "a"); },
       "Models/onnx/model.onnx", kFolder, true, ""},
      {"an empty folder where a voice style belongs",
       [](auto& models, auto&) { makeFolders(models + "/voice_styles/F1.json"); }, "Models/voice_styles/F1.json",
       kFolder, true, ""},
      {"a file where the onnx folder belongs",
       [](auto& models, auto&) { writeWholeFile(makeFolders(models) + "/onnx", "x"); }, "Models/onnx", kNotFolder, true,
       ""},
      {"a FIFO where the voice_styles folder belongs",
       [](auto& models, auto&) { ASSERT_EQ(::mkfifo((makeFolders(models) + "/voice_styles").c_str(), 0600), 0); },
       "Models/voice_styles", kNotFolder, true, ""},
      {"a link to a file outside where the onnx folder belongs: the link goes, the file stays",
       [](auto& models, auto& outside) {
         writeWholeFile(makeFolders(outside) + "/file", "mine");
         // The link is in the way, and retry removes it; the file it points to must survive.
         fs::create_symlink(outside + "/file", makeFolders(models) + "/onnx");
       },
       "Models/onnx", kNotFolder, true, "outside/file"},
      {"a file where the models folder belongs", [](auto& models, auto&) { writeWholeFile(models, "not a folder"); },
       "Models", kNotFolder, true, ""},
      {"a folder where a model file belongs, in a folder linked to from outside: not touched",
       [](auto& models, auto& outside) {
         makeFolders(outside + "/onnx/model.onnx");
         // Models/onnx is a link into outside, so the folder blocking model.onnx is reached
         // through a link, and retry leaves it alone.
         fs::create_directory_symlink(outside + "/onnx", makeFolders(models) + "/onnx");
       },
       "Models/onnx/model.onnx", kFolder, false, "outside/onnx/model.onnx"},
      {"a dangling link as the models folder: the user's own link, not touched",
       [](auto& models, auto& outside) { fs::create_directory_symlink(outside + "/unmounted", models); }, "Models",
       kNotFolder, false, "Models"},
      {"a FIFO where a model file belongs: the install replaces it",
       [](auto& models, auto&) { ASSERT_EQ(::mkfifo((makeFolders(models + "/onnx") + "/tts.json").c_str(), 0600), 0); },
       "", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    DownloadPlan casePlan = plan();
    casePlan.modelsDir = dir.file("Models");
    casePlan.downloadsDir = dir.file("Downloads");
    c.prepare(casePlan.modelsDir, dir.file("outside"));
    // An ASSERT inside prepare only leaves the lambda, so the fatal failure is checked here to
    // stop the test.
    if (testing::Test::HasFatalFailure()) return;
    // The server is shared by all cases; clearing it lets each case judge only its own requests.
    server_.clearRequests();
    // Built without make(), so states_ records nothing for these cases.
    ModelDownloader downloader(casePlan);
    downloader.start();
    ASSERT_TRUE(settles(downloader));
    // Only the FIFO case is unblocked: the install replaces the FIFO and all three files arrive.
    if (c.inTheWay.empty()) {
      EXPECT_EQ(downloader.state(), State::ready) << downloader.errorDetails().toStdString();
      for (std::size_t i = 0; i < files_.size(); ++i)
        EXPECT_EQ(ModelStore::fileSize(dir.file("Models/" + files_[i].path)), files_[i].size);
      continue;
    }
    // The details name the absolute path under this case's folder.
    const std::string details = c.details + dir.file(c.inTheWay);
    // Download and Resume alike; neither shows the download as complete.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) {
        downloader.start();
        ASSERT_TRUE(settles(downloader));
      }
      EXPECT_EQ(downloader.state(), State::failed);
      EXPECT_EQ(downloader.errorDetails().toStdString(), details);
      // done stays below total because the blocked file's bytes are not counted.
      EXPECT_LT(downloader.doneBytes(), downloader.totalBytes());
    }
    // The blocked file was never fetched.
    for (const auto& request : server_.requests()) {
      // A request path without its leading slash must not occur in the blocked path. For example,
      // "onnx/model.onnx" occurs in "Models/onnx/model.onnx".
      EXPECT_EQ(c.inTheWay.find(request.path.substr(1)), std::string::npos) << request.path;
    }

    downloader.retryFromScratch();
    ASSERT_TRUE(settles(downloader));
    if (c.removedByRetry) {
      EXPECT_EQ(downloader.state(), State::ready) << downloader.errorDetails().toStdString();
      EXPECT_EQ(downloader.doneBytes(), downloader.totalBytes());
      for (std::size_t i = 0; i < files_.size(); ++i) {
        EXPECT_EQ(readWholeFile(dir.file("Models/" + files_[i].path)),
                  TestHttpServer::generatedContent(files_[i].size));
      }
    } else {
      EXPECT_EQ(downloader.state(), State::failed);
      EXPECT_EQ(downloader.errorDetails().toStdString(), details);
    }
    if (!c.kept.empty()) {
      // symlink_status is used so that a dangling link still counts as present.
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir.file(c.kept)))) << c.kept;
    }
  }
}

TEST_F(ModelDownloaderTest, ReinstallDeletesEverythingAndDownloadsItAgain) {
  serveAll();
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  ASSERT_EQ(downloader->state(), State::ready);
  writeWholeFile(part(1), "stale");
  // A stale partial file and a file that is not on the list, both for reinstall to remove.
  writeWholeFile(modelsDir() + "/onnx/extra.bin", "left over");

  server_.clearRequests();
  states_.clear();
  downloader->reinstall();
  ASSERT_TRUE(settles(*downloader));
  EXPECT_THAT(states_, ElementsAre(State::needsDownload, State::downloading, State::ready));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Every file is fetched afresh: no request asks for a range.
  for (const auto& request : requests) EXPECT_EQ(request.range, "") << request.path;
  EXPECT_FALSE(fs::exists(modelsDir() + "/onnx/extra.bin"));
  for (std::size_t i = 0; i < files_.size(); ++i) EXPECT_TRUE(installedIntact(i));
}

// The running task is superseded: its wind-down must not pause the new download.
TEST_F(ModelDownloaderTest, ReinstallDuringADownloadLeavesTheNewDownloadAlone) {
  serveAll();
  // Slow enough that the reinstall comes mid-file.
  server_.setFault(files_[0].path, throttledTo(50000));
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(waitUntil([&] { return downloader->progress()[0] > 0; }));

  // Clearing the fault lets the new download fetch the same file at full speed.
  server_.clearFault(files_[0].path);
  states_.clear();
  downloader->reinstall();
  ASSERT_TRUE(settles(*downloader));
  // No paused may appear: the old task's end must not change the new download's state.
  EXPECT_THAT(states_, ElementsAre(State::needsDownload, State::downloading, State::ready));
  for (std::size_t i = 0; i < files_.size(); ++i) EXPECT_TRUE(installedIntact(i));
  EXPECT_EQ(downloader->doneBytes(), downloader->totalBytes());
}

// Two downloaders on one models folder (two windows, a window and `wendra download`), here
// reaching it by two spellings: the second one touches nothing while the first works.
TEST_F(ModelDownloaderTest, ASecondDownloaderOnTheSameFolderSaysSoAndTouchesNothing) {
  serveAll();
  // The throttle keeps the first downloader busy on model.onnx while the second one tries.
  server_.setFault(files_[0].path, throttledTo(300000));
  auto first = make();
  first->start();
  ASSERT_TRUE(waitUntil([&] { return first->progress()[0] > 0; }));

  fs::create_directory_symlink(temp_.path(), temp_.file("link"));
  DownloadPlan otherSpelling = plan();
  // Through the link, and with a trailing slash, this is a different spelling of the same Models
  // folder.
  otherSpelling.modelsDir = temp_.file("link/Models/");
  otherSpelling.downloadsDir = temp_.file("link/Downloads");
  ModelDownloader second(otherSpelling);
  const std::vector<std::function<void()>> attempts = {[&] { second.start(); }, [&] { second.retryFromScratch(); },
                                                       [&] { second.reinstall(); }};
  for (const auto& attempt : attempts) {
    attempt();
    // Each attempt fails at once; the state is read right after the call, without running the
    // event loop.
    EXPECT_EQ(second.state(), State::failed);
    EXPECT_EQ(second.errorTitle(), kDownloadBusyErrorTitle);
    EXPECT_THAT(second.errorDetails().toStdString(), testing::HasSubstr("/.Models.download.lock"));
  }
  EXPECT_EQ(first->state(), State::downloading);
  // The partial file was not deleted under the first downloader.
  EXPECT_GT(ModelStore::fileSize(part(0)), 0);  // its partial file was not deleted under it

  server_.clearFault(files_[0].path);
  ASSERT_TRUE(settles(*first));
  EXPECT_EQ(first->state(), State::ready);
  for (std::size_t i = 0; i < files_.size(); ++i) EXPECT_TRUE(installedIntact(i));
  // Resume, now that the first has finished: nothing left to fetch.
  server_.clearRequests();
  second.start();
  ASSERT_TRUE(settles(second));
  EXPECT_EQ(second.state(), State::ready);
  EXPECT_TRUE(second.errorTitle().isEmpty());
  // With every file installed by the first downloader, resume finds nothing to fetch.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ModelDownloaderTest, DestroyingTheDownloaderDuringATransferEndsIt) {
  serveAll();
  server_.setFault(files_[0].path, throttledTo(50000));
  auto downloader = make();
  downloader->start();
  ASSERT_TRUE(waitUntil([&] { return downloader->progress()[0] > 0; }));
  downloader.reset();
  // Records the partial file's size right after destruction.
  const std::int64_t kept = ModelStore::fileSize(part(0));
  // Let the ended transfer's last events be delivered; none may reach the dead downloader.
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(ModelStore::fileSize(part(0)), kept);
  // No further file was requested after the downloader was gone.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The speed is sampled only when 0.7 s have passed since the last sample: with the clock moving
// 0.35 s per report, every second report sets the text from the bytes of the last two.
TEST_F(ModelDownloaderTest, SpeedTextIsSampledAtMostEvery700Milliseconds) {
  // One 3000000-byte file, so that the transfer gives many progress reports.
  files_ = {{"onnx/big.onnx", 3000000, true}};
  serveAll();
  auto downloader = make();
  std::vector<qint64> done;
  std::vector<QString> texts;
  QObject::connect(downloader.get(), &ModelDownloader::doneBytesChanged, [&](qint64 bytes) {
    done.push_back(bytes);
    now_ += 350ms;
  });
  QObject::connect(downloader.get(), &ModelDownloader::speedTextChanged,
                   [&](const QString& text) { texts.push_back(text); });
  downloader->start();
  ASSERT_TRUE(settles(*downloader));
  ASSERT_EQ(downloader->state(), State::ready);
  ASSERT_GE(done.size(), 4u);

  std::vector<QString> expected;
  // k runs over the odd reports, the ones at which 0.7 s have passed since the last sample. For k
  // = 1 the rate is done[1] / 0.7; for k = 3 it is (done[3] − done[1]) / 0.7.
  for (std::size_t k = 1; k < done.size(); k += 2) {
    const qint64 before = k >= 2 ? done[k - 2] : 0;
    const auto rate = static_cast<std::int64_t>(static_cast<double>(done[k] - before) / 0.7);
    const QString text = QString::fromStdString(formatByteCount(rate) + "/s");
    // Equal texts in a row collapse into one, since the signal is expected only when the text
    // changes.
    if (expected.empty() || expected.back() != text) expected.push_back(text);
  }
  expected.push_back("");  // leaving `downloading`
  EXPECT_EQ(texts, expected);
}

TEST(DownloadErrorTitle, NetworkAndDiskFullErrorsHaveTheirOwnMessage) {
  struct Case {
    const char* domain;
    long long code;
    const char* title;
  };
  // CURL codes listed with kNetworkErrorTitle get that title, POSIX 28 gets the disk-full title,
  // and every other code here gets the generic failure title.
  const Case cases[] = {
      {"CURL", 5, kNetworkErrorTitle},
      {"CURL", 6, kNetworkErrorTitle},
      {"CURL", 7, kNetworkErrorTitle},
      {"CURL", 18, kNetworkErrorTitle},
      {"CURL", 28, kNetworkErrorTitle},
      {"CURL", 52, kNetworkErrorTitle},
      {"CURL", 55, kNetworkErrorTitle},
      {"CURL", 56, kNetworkErrorTitle},
      {"CURL", 16, kNetworkErrorTitle},
      {"CURL", 92, kNetworkErrorTitle},
      {"CURL", 35, kNetworkErrorTitle},
      {"CURL", 60, kDownloadFailedErrorTitle},
      {"CURL", 42, kDownloadFailedErrorTitle},
      {"CURL", 47, kDownloadFailedErrorTitle},
      {"POSIX", 28, kDiskFullErrorTitle},
      {"POSIX", 13, kDownloadFailedErrorTitle},
      {"POSIX", 7, kDownloadFailedErrorTitle},
      {"App.FetchError", 0, kDownloadFailedErrorTitle},
      {"App.FetchError", 1, kDownloadFailedErrorTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
    const Error error(c.domain, c.code, "what happened", "");
    EXPECT_EQ(downloadErrorTitle(error), c.title);
    // Details are always "domain code: message", whatever the title.
    EXPECT_EQ(downloadErrorDetails(error), std::string(c.domain) + " " + std::to_string(c.code) + ": what happened");
  }
}

// The real list against files of the listed sizes, into a per-user folder under XDG_DATA_HOME.
TEST_F(ModelDownloaderTest, DownloadsTheWholeModelSet) {
  // With XDG_DATA_HOME pointing into the temporary folder, the default models and downloads
  // folders are created there.
  ScopedEnvironment dataHome("XDG_DATA_HOME", temp_.path().string());
  for (const ModelFile& file : ModelStore::files()) server_.addGeneratedFile(file.path, file.size);
  // Only baseUrl is set; the file list and folders come from the defaults.
  DownloadPlan plan;
  plan.baseUrl = server_.baseUrl();
  ModelDownloader downloader(plan);
  ASSERT_EQ(downloader.state(), State::needsDownload);
  EXPECT_EQ(downloader.totalBytes(), 401281202);

  downloader.start();
  // 600 s leaves room for about 400 MB over loopback.
  ASSERT_TRUE(waitUntil([&] { return downloader.state() != State::downloading; }, 600s));
  EXPECT_EQ(downloader.state(), State::ready) << downloader.errorDetails().toStdString();
  EXPECT_EQ(downloader.doneBytes(), 401281202);
  EXPECT_EQ(downloader.overall(), 1.0);
  for (const ModelFile& file : ModelStore::files()) {
    EXPECT_EQ(ModelStore::fileSize(ModelStore::modelsDir() + "/" + file.path), file.size) << file.path;
  }
  // Sizes alone cannot catch wrong content, so the content of tts.json is compared too.
  EXPECT_EQ(readWholeFile(ModelStore::modelsDir() + "/onnx/tts.json"), TestHttpServer::generatedContent(8253));
  EXPECT_TRUE(fs::is_empty(ModelStore::downloadsDir()));

  ModelDownloader again(plan);
  // A new downloader on the finished folders reads ready from disk at construction.
  EXPECT_EQ(again.state(), State::ready);
}

}  // namespace
}  // namespace wendra
