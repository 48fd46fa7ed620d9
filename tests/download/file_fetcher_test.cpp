// The file fetcher against a real loopback HTTP server with injected faults.

#include "download/file_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/file_io.h"
#include "download/content_range.h"
#include "download/fetch_error.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::ServedFault;
using test::TempDir;
using test::TestHttpServer;

// Generous upper bound for a transfer that must end; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs one fetcher and records its progress reports and its single outcome.
class Fetch {
 public:
  // The progress callback runs on the fetcher's transfer thread. It therefore appends under the
  // mutex and wakes any waiter, and the waiters below check the recorded reports against their
  // predicate.
  Fetch(const std::string& url, const std::string& part, FetchTimeouts timeouts = {}, std::int64_t maxBytes = 0)
      : fetcher_(std::make_unique<FileFetcher>(
            url, part,
            [this](std::int64_t bytes) {
              std::lock_guard guard(mutex_);
              progress_.push_back(bytes);
              changed_.notify_all();
            },
            timeouts, maxBytes)) {}

  FileFetcher& fetcher() { return *fetcher_; }

  void start() {
    // The continuation records which thread ran it, so the cancel-before-start test can prove the
    // outcome arrived synchronously on the caller. It counts outcomes instead of setting a flag,
    // so a second call would show up as outcomes() > 1.
    fetcher_->start([this](std::int64_t total, std::exception_ptr error) {
      std::lock_guard guard(mutex_);
      ++outcomes_;
      total_ = total;
      error_ = error;
      continuationThread_ = std::this_thread::get_id();
      changed_.notify_all();
    });
  }

  // Destroys the fetcher while its transfer may still run.
  void destroyFetcher() { fetcher_.reset(); }

  bool finished() {
    std::lock_guard guard(mutex_);
    return outcomes_ > 0;
  }

  // Waits for the outcome; the total, or nullopt with error() set.
  std::optional<std::int64_t> wait() {
    std::unique_lock guard(mutex_);
    // The predicate guards against spurious wakeups and against an outcome that arrived before the
    // wait started. On timeout the test fails instead of hanging.
    if (!changed_.wait_for(guard, kPatience, [this] { return outcomes_ > 0; })) {
      ADD_FAILURE() << "the transfer did not end";
      return std::nullopt;
    }
    // A failed transfer returns nullopt with error() holding the cause. A successful one returns
    // the total size reported by the fetcher.
    if (error_) return std::nullopt;
    return total_;
  }

  bool waitForProgress(std::int64_t atLeast) {
    std::unique_lock guard(mutex_);
    // This looks only at the latest report; it relies on reports never decreasing, which the
    // download test checks.
    return changed_.wait_for(guard, kPatience, [&] { return !progress_.empty() && progress_.back() >= atLeast; });
  }

  std::exception_ptr error() {
    std::lock_guard guard(mutex_);
    return error_;
  }
  std::vector<std::int64_t> progress() {
    std::lock_guard guard(mutex_);
    return progress_;
  }
  int outcomes() {
    std::lock_guard guard(mutex_);
    return outcomes_;
  }
  std::thread::id continuationThread() {
    std::lock_guard guard(mutex_);
    return continuationThread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int64_t> progress_;
  int outcomes_ = 0;
  std::int64_t total_ = 0;
  std::exception_ptr error_;
  std::thread::id continuationThread_;
  // Last member: destroyed first, so its thread has ended before the state above goes away.
  std::unique_ptr<FileFetcher> fetcher_;
};

// The error an outcome carries, as the base type (domain, code, description, rendering).
std::optional<Error> errorOf(std::exception_ptr error) {
  // A failure that is not an Error is itself a test failure here. fetchErrorOf, in contrast,
  // leaves that judgement to its caller's assertion.
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const Error& caught) {
    return caught;
  } catch (...) {
    ADD_FAILURE() << "the failure is not an Error";
  }
  return std::nullopt;
}

// For failure messages.
std::string describe(std::exception_ptr error) {
  const auto caught = errorOf(error);
  return caught ? caught->rendering() + ": " + caught->description() : "no error";
}

std::optional<FetchError> fetchErrorOf(std::exception_ptr error) {
  try {
    // No error, or an error of another type, gives nullopt silently; callers follow it with
    // ASSERT_TRUE and their own message.
    if (error) std::rethrow_exception(error);
  } catch (const FetchError& caught) {
    return caught;
  } catch (...) {
  }
  return std::nullopt;
}

// Faults with one field set.
ServedFault statusFault(int status) {
  ServedFault fault;
  fault.status = status;
  return fault;
}
ServedFault ignoreRangeFault() {
  ServedFault fault;
  fault.ignoreRange = true;
  return fault;
}
ServedFault chunkedFault() {
  ServedFault fault;
  fault.omitContentLength = true;
  return fault;
}
ServedFault stallFault(std::chrono::milliseconds stall) {
  ServedFault fault;
  fault.stallBeforeBody = stall;
  return fault;
}
ServedFault dropFault(std::int64_t afterBytes) {
  ServedFault fault;
  fault.dropAfterBytes = afterBytes;
  return fault;
}
ServedFault redirectFault(const std::string& location) {
  ServedFault fault;
  fault.redirectTo = location;
  return fault;
}
ServedFault throttleFault(std::int64_t bytesPerSecond) {
  ServedFault fault;
  fault.bytesPerSecond = bytesPerSecond;
  return fault;
}
ServedFault trickleFault(std::chrono::milliseconds every) {
  ServedFault fault;
  fault.trickleEvery = every;
  return fault;
}
// A 206 whose body starts at `first`; its Content-Range is the true one unless `contentRange` is given.
ServedFault rangeFault(std::optional<std::int64_t> first, std::optional<std::string> contentRange = std::nullopt) {
  ServedFault fault;
  fault.rangeStartsAt = first;
  fault.contentRange = std::move(contentRange);
  return fault;
}

bool isNonDecreasing(const std::vector<std::int64_t>& values) { return std::is_sorted(values.begin(), values.end()); }

TEST(FetchErrorTest, DescriptionsAndRenderings) {
  struct Case {
    Error error;
    std::string domain;
    long long code;
    std::string description;
    std::string rendering;
  };
  // Codes are fixed per case: http 0, badSize 1, refusedRedirect 2 and badRange 3. The redirect
  // and range tests below match on these codes.
  const Case cases[] = {
      {FetchError::http(404), "App.FetchError", 0, "The server answered with HTTP status 404.",
       "FetchError.http(status: 404)"},
      {FetchError::badSize("onnx/vocoder.onnx", 1234567, 10000000), "App.FetchError", 1,
       "onnx/vocoder.onnx has the wrong size (1234567 bytes, expected 10000000).",
       "FetchError.badSize(path: \"onnx/vocoder.onnx\", found: 1234567, expected: 10000000)"},
      {FetchError::refusedRedirect("http://192.0.2.1/m.onnx"), "App.FetchError", 2,
       "The server redirected the download to \"http://192.0.2.1/m.onnx\", which is refused: model files must "
       "come over https (plain http only from this computer).",
       "FetchError.refusedRedirect(url: \"http://192.0.2.1/m.onnx\")"},
      {FetchError::badRange("bytes 0-99/100", 50), "App.FetchError", 3,
       "The server sent a piece of the file that does not continue the download (Content-Range \"bytes 0-99/100\" "
       "for the 50 bytes already here).",
       "FetchError.badRange(contentRange: \"bytes 0-99/100\", present: 50)"},
      {FetchError::badRange("", 50), "App.FetchError", 3,
       "The server sent a piece of the file that does not continue the download (no Content-Range for the 50 "
       "bytes already here).",
       "FetchError.badRange(contentRange: \"\", present: 50)"},
      {CancellationError(), "App.CancellationError", 1, "The transfer was cancelled.", "CancellationError()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rendering);
    EXPECT_EQ(c.error.domain(), c.domain);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_EQ(c.error.rendering(), c.rendering);
  }

  // libcurl errors keep libcurl's own code under domain "CURL". The description is libcurl's text
  // for the code, followed by the detail message when one is given; code 28 with no detail yields
  // the bare text.
  const Error refused = curlError(7, "Failed to connect to 127.0.0.1 port 9");
  EXPECT_EQ(refused.domain(), "CURL");
  EXPECT_EQ(refused.code(), 7);
  EXPECT_EQ(refused.description(), "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9");
  EXPECT_EQ(curlError(28, "").description(), "Timeout was reached");

  // Cancellation covers both the app's CancellationError and libcurl's abort by callback (42). An
  // Error with code 42 in another domain is not a cancellation, so the code is read together with
  // the domain.
  EXPECT_TRUE(isCancellation(CancellationError()));
  EXPECT_TRUE(isCancellation(curlError(42, "Callback aborted")));
  EXPECT_FALSE(isCancellation(curlError(28, "")));
  EXPECT_FALSE(isCancellation(FetchError::http(416)));
  EXPECT_FALSE(isCancellation(Error("POSIX", 42, "x", "y")));
}

TEST(ContentRangeTest, ReadsOnlyWellFormedByteRanges) {
  struct Case {
    const char* value;
    std::optional<ContentRange> range;
  };
  const Case cases[] = {
      {"bytes 150000-199999/200000", ContentRange{150000, 199999, 200000}},
      {"bytes 0-0/1", ContentRange{0, 0, 1}},
      {"Bytes 5-9/*", ContentRange{5, 9, std::nullopt}},
      {"  bytes 5-9/10\r\n", ContentRange{5, 9, 10}},
      {"bytes 0-9223372036854775806/9223372036854775807", ContentRange{0, 9223372036854775806, 9223372036854775807}},
      {"", std::nullopt},
      {"bytes */200000", std::nullopt},
      {"bytes 150000-/200000", std::nullopt},
      {"bytes 150000-199999", std::nullopt},
      {"bytes 9-5/10", std::nullopt},
      {"bytes 5-9/9", std::nullopt},
      {"bytes -5-9/10", std::nullopt},
      {"bytes +5-9/10", std::nullopt},
      {"bytes 5 -9/10", std::nullopt},
      {"bytes 5-9/10x", std::nullopt},
      {"bytes 5-9/10/11", std::nullopt},
      {"items 5-9/10", std::nullopt},
      {"bytes=5-9/10", std::nullopt},
      {"bytes 0-9/99999999999999999999", std::nullopt},
      {"bytes 99999999999999999999-1/2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    const auto range = parseContentRange(c.value);
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (!range) continue;
    EXPECT_EQ(range->first, c.range->first);
    EXPECT_EQ(range->last, c.range->last);
    EXPECT_EQ(range->completeLength, c.range->completeLength);
  }
}

class FileFetcherTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kSize = 200000;  // several pieces, and longer than the pattern's period

  void SetUp() override {
    // A proxy from the environment must not stand between the fetcher and the loopback server.
    ::setenv("no_proxy", "127.0.0.1", 1);
    // kSize bytes of TestHttpServer's generated pattern; content() rebuilds the same bytes, so any
    // prefix of the file can be written as a partial file.
    server.addGeneratedFile("model.bin", kSize);
  }

  std::string url(const std::string& path = "model.bin") const { return server.baseUrl() + path; }
  std::string content() const { return TestHttpServer::generatedContent(kSize); }
  std::string partContent() const { return readWholeFile(part); }

  TestHttpServer server;
  TempDir dir;
  // Declared after dir, so dir is already built when its file() is called here.
  const std::string part = dir.file("model.bin.part");
};

TEST_F(FileFetcherTest, DownloadsOrContinuesTheFile) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> partialBytes;  // nullopt: no partial file
    bool omitContentLength;
  };
  const Case cases[] = {
      {"no partial file", std::nullopt, false},
      {"empty partial file", 0, false},
      {"continued", 70001, false},
      {"one byte missing", kSize - 1, false},
      {"no content length", std::nullopt, true},
      {"continued without content length", 70001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(part);
    server.clearRequests();
    // Each case starts from its own partial file; the previous case's file was removed above, and
    // the requests were cleared, so requests()[0] belongs to this case.
    if (c.partialBytes) dir.write("model.bin.part", content().substr(0, *c.partialBytes));
    if (c.omitContentLength) {
      server.setFault("model.bin", chunkedFault());
    } else {
      server.clearFault("model.bin");
    }

    Fetch fetch(url(), part);
    fetch.start();
    EXPECT_EQ(fetch.wait(), kSize) << describe(fetch.error());

    const std::int64_t present = c.partialBytes.value_or(0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A Range header is sent only when bytes are already present, so an empty partial file asks
    // for the whole file. Identity encoding keeps the bytes on disk and the byte offsets in Range
    // equal to the served bytes.
    EXPECT_EQ(requests[0].range, present > 0 ? "bytes=" + std::to_string(present) + "-" : "");
    EXPECT_EQ(requests[0].acceptEncoding, "identity");
    const auto progress = fetch.progress();
    ASSERT_FALSE(progress.empty());
    // The first report is the bytes already present, e.g. 70001 when resuming, and the last is the
    // full size. The file is compared with == inside EXPECT_TRUE so that a failure does not print
    // two 200000-byte strings.
    EXPECT_EQ(progress.front(), present);
    EXPECT_EQ(progress.back(), kSize);
    EXPECT_TRUE(isNonDecreasing(progress));
    EXPECT_TRUE(partContent() == content()) << "the partial file differs from the served file";
  }
}

TEST_F(FileFetcherTest, RangeAnsweredWithTheWholeFileStartsOver) {
  dir.write("model.bin.part", std::string(5000, 'x'));
  // The server answers "bytes=5000-" with a plain 200 and the whole file, so the fetcher must
  // discard the 5000 bytes present instead of appending. The first progress report of 0 shows it
  // started over.
  server.setFault("model.bin", ignoreRangeFault());

  Fetch fetch(url(), part);
  fetch.start();
  EXPECT_EQ(fetch.wait(), kSize);
  EXPECT_EQ(server.requests().at(0).range, "bytes=5000-");
  EXPECT_EQ(fetch.progress().front(), 0);
  EXPECT_TRUE(partContent() == content());
}

TEST_F(FileFetcherTest, ErrorStatusesFailWithHttpError) {
  struct Case {
    const char* name;
    std::string partial;
    std::optional<int> statusFault;
    long status;
    bool partialKept;
  };
  // A partial longer than the file makes the server itself answer 416. After a 416 the partial
  // file is gone, while after 404 or 500 it is kept unchanged for a later retry.
  const Case cases[] = {
      {"partial longer than the file", content() + "tail", std::nullopt, 416, false},
      {"416 answer", "abc", 416, 416, false},
      {"404 answer", "abc", 404, 404, true},
      {"500 answer", "abc", 500, 500, true},
      {"404 without partial", "", 404, 404, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(part);
    if (!c.partial.empty()) dir.write("model.bin.part", c.partial);
    if (c.statusFault) {
      server.setFault("model.bin", statusFault(*c.statusFault));
    } else {
      server.clearFault("model.bin");
    }

    Fetch fetch(url(), part);
    fetch.start();
    EXPECT_EQ(fetch.wait(), std::nullopt);
    const auto error = fetchErrorOf(fetch.error());
    ASSERT_TRUE(error.has_value()) << "not a FetchError";
    EXPECT_EQ(error->kind(), FetchError::Case::http);
    EXPECT_EQ(error->status(), c.status);
    EXPECT_EQ(error->description(), "The server answered with HTTP status " + std::to_string(c.status) + ".");
    // A failed status never reports progress, not even the bytes already present.
    EXPECT_TRUE(fetch.progress().empty());
    EXPECT_EQ(fs::exists(part), c.partialKept);
    if (c.partialKept) {
      EXPECT_EQ(partContent(), c.partial);
    }
  }
}

// Every hop must obey the rule of the base address: https anywhere, plain http only to this
// computer. A refused hop is never contacted, so an unreachable address shows that.
TEST_F(FileFetcherTest, RedirectsAreFollowedWithTheRangeOnlyToAllowedAddresses) {
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string location;
    bool targetChunked;  // the target without a length: the redirect's own length is not the file's
    bool followed;
  };
  const Case cases[] = {
      {"a path on the same server", "/model.bin", false, true},
      {"a path, target without length", "/model.bin", true, true},
      {"plain http to this computer by name", "http://localhost:" + port + "/model.bin", false, true},
      {"plain http to another computer", "http://192.0.2.1/model.bin", false, false},
      {"scheme-relative, to another computer", "//192.0.2.1/model.bin", false, false},
      {"plain http to another host name", "http://models.invalid/model.bin", false, false},
      {"a loopback look-alike name", "http://127.0.0.1.models.invalid/model.bin", false, false},
      {"loopback as user name of another computer", "http://127.0.0.1@192.0.2.1/model.bin", false, false},
      {"another protocol", "ftp://127.0.0.1:" + port + "/model.bin", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1000-byte partial is rewritten for every case, so the Range header of a followed hop can
    // be checked against bytes=1000-.
    dir.write("model.bin.part", content().substr(0, 1000));
    server.clearRequests();
    server.setFault("alias.bin", redirectFault(c.location));
    if (c.targetChunked) {
      server.setFault("model.bin", chunkedFault());
    } else {
      server.clearFault("model.bin");
    }

    // Short idle time: a wrongly followed hop to the unreachable address fails in seconds.
    Fetch fetch(url("alias.bin"), part, FetchTimeouts{.idle = std::chrono::seconds(3)});
    fetch.start();
    const auto total = fetch.wait();
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/alias.bin");
    if (c.followed) {
      EXPECT_EQ(total, kSize) << describe(fetch.error());
      // A followed redirect costs exactly two requests, and the Range header is sent again to the
      // target, which is why progress starts at 1000.
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].path, "/model.bin");
      EXPECT_EQ(requests[1].range, "bytes=1000-");
      EXPECT_EQ(fetch.progress().front(), 1000);
      EXPECT_TRUE(partContent() == content());
    } else {
      EXPECT_EQ(total, std::nullopt);
      const auto error = errorOf(fetch.error());
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->domain(), "App.FetchError") << error->description();
      EXPECT_EQ(error->code(), 2) << error->description();
      EXPECT_NE(error->description().find(c.location), std::string::npos) << error->description();
      // Refusal happens before any connection to the hop, so only the alias request reaches the
      // server. The partial file keeps exactly its 1000 bytes.
      EXPECT_EQ(requests.size(), 1u);
      EXPECT_TRUE(fetch.progress().empty());
      EXPECT_TRUE(partContent() == content().substr(0, 1000));
    }
  }
}

TEST_F(FileFetcherTest, ARedirectLoopEndsWithTooManyRedirects) {
  server.setFault("alias.bin", redirectFault("/alias.bin"));
  Fetch fetch(url("alias.bin"), part);
  fetch.start();
  EXPECT_EQ(fetch.wait(), std::nullopt);
  const auto error = errorOf(fetch.error());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain(), "CURL");
  EXPECT_EQ(error->code(), 47) << error->description();
  // The alias redirects to itself, and libcurl gives up with code 47 (too many redirects) after 21
  // requests: the first one plus 20 followed hops.
  EXPECT_EQ(server.requests().size(), 21u);
}

// A resumed download appends the body only when it starts where the partial file ends.
TEST_F(FileFetcherTest, A206ThatDoesNotContinueThePartialFileIsNotAppended) {
  constexpr std::int64_t kPresent = 5000;
  struct Case {
    const char* name;
    ServedFault fault;
    bool startsOver;  // otherwise the transfer fails and the partial file stays as it was
  };
  // Only a body from byte 0 whose Content-Range matches the real file makes the fetcher start
  // over. Any other start, a missing or unreadable Content-Range, or one describing another file's
  // length fails with badRange (code 3) and leaves the 5000 bytes alone.
  const Case cases[] = {
      {"body from byte 0, said so", rangeFault(0), true},
      {"body from an earlier byte", rangeFault(1000), false},
      {"body from a later byte", rangeFault(9000), false},
      {"no Content-Range", rangeFault(std::nullopt, ""), false},
      {"unreadable Content-Range", rangeFault(std::nullopt, "bytes 5000-"), false},
      {"the form of a 416 answer", rangeFault(std::nullopt, "bytes */200000"), false},
      {"body from byte 0, Content-Range of another file", rangeFault(0, "bytes 0-99/100"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("model.bin.part", content().substr(0, kPresent));
    server.setFault("model.bin", c.fault);

    Fetch fetch(url(), part);
    fetch.start();
    const auto total = fetch.wait();
    // back() is used because requests are not cleared between cases; the latest request is this
    // case's.
    EXPECT_EQ(server.requests().back().range, "bytes=5000-");
    if (c.startsOver) {
      EXPECT_EQ(total, kSize) << describe(fetch.error());
      EXPECT_EQ(fetch.progress().front(), 0);
      EXPECT_TRUE(partContent() == content());
    } else {
      EXPECT_EQ(total, std::nullopt);
      const auto error = errorOf(fetch.error());
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->domain(), "App.FetchError") << error->description();
      EXPECT_EQ(error->code(), 3) << error->description();
      EXPECT_TRUE(fetch.progress().empty());
      EXPECT_TRUE(partContent() == content().substr(0, kPresent));
    }
  }
}

TEST_F(FileFetcherTest, TransportFailuresKeepWhatWasWritten) {
  // A bound socket that never listens: connecting to it is refused.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/model.bin";

  struct Case {
    const char* name;
    std::string url;
    std::optional<ServedFault> fault;
    std::vector<long long> codes;  // acceptable CURLcodes
    std::int64_t kept;             // bytes of the file in the partial file afterwards
  };
  // The kept bytes trace what arrived before each failure. A refusal or a stall before the body
  // keeps the 1000 bytes present. A drop after 70000 body bytes keeps 71000, and a 4 s gap after
  // the first byte, with a 1 s idle limit, keeps 1001. A drop may be reported as code 18 or 56.
  const Case cases[] = {
      {"connection refused", refusedUrl, std::nullopt, {7}, 1000},
      {"stalled longer than the idle timeout", url(), stallFault(std::chrono::seconds(4)), {28}, 1000},
      {"connection dropped mid-body", url(), dropFault(70000), {18, 56}, 1000 + 70000},
      {"a gap mid-body longer than the idle timeout", url(), trickleFault(std::chrono::seconds(4)), {28}, 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("model.bin.part", content().substr(0, 1000));
    if (c.fault) server.setFault("model.bin", *c.fault);

    Fetch fetch(c.url, part, FetchTimeouts{.idle = std::chrono::seconds(1)});
    fetch.start();
    EXPECT_EQ(fetch.wait(), std::nullopt);
    const auto error = errorOf(fetch.error());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), "CURL");
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), error->code()), c.codes.end()) << error->description();
    EXPECT_FALSE(isCancellation(*error));
    EXPECT_TRUE(partContent() == content().substr(0, c.kept));
    // The fault is cleared so the next case starts from a plain answer.
    server.clearFault("model.bin");
  }
  ::close(silent);
}

// A server must not be able to fill the disk: the transfer stops as soon as the file would pass its
// limit, and at once when the announced length is already beyond it.
TEST_F(FileFetcherTest, StopsWhenTheFileWouldPassItsSizeLimit) {
  ServedFault endless;
  endless.endlessBody = true;
  struct Case {
    const char* name;
    std::optional<ServedFault> fault;
    std::int64_t partialBytes;
    std::int64_t limit;
    std::int64_t kept;  // bytes in the partial file afterwards
  };
  // kept -1 means the size is not fixed, since an endless body is cut at some point at or below
  // the limit. When the announced total is already beyond the limit, nothing is appended: 0 bytes
  // stay, or the 1000 already present.
  const Case cases[] = {
      {"endless body", endless, 0, 300000, -1},
      {"endless body continuing a partial file", endless, 1000, 300000, -1},
      {"announced length beyond the limit", std::nullopt, 0, 100000, 0},
      {"continued, announced total beyond the limit", std::nullopt, 1000, kSize - 1, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(part);
    dir.write("model.bin.part", content().substr(0, c.partialBytes));
    if (c.fault) {
      server.setFault("model.bin", *c.fault);
    } else {
      server.clearFault("model.bin");
    }

    Fetch fetch(url(), part, {}, c.limit);
    fetch.start();
    EXPECT_EQ(fetch.wait(), std::nullopt);
    const auto error = fetchErrorOf(fetch.error());
    ASSERT_TRUE(error.has_value()) << describe(fetch.error());
    EXPECT_EQ(error->kind(), FetchError::Case::badSize);
    // badSize reports a found size beyond the limit and the limit itself as the expected size, so
    // found is not the size left on disk.
    EXPECT_GT(error->found(), c.limit);
    EXPECT_EQ(error->expected(), c.limit);
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(part));
    EXPECT_LE(size, c.limit);
    if (c.kept >= 0) {
      EXPECT_EQ(size, c.kept);
    }
    // Whatever was written must still be an unbroken prefix of the generated pattern; the endless
    // body continues that pattern.
    EXPECT_TRUE(partContent() == TestHttpServer::generatedContent(size));
  }

  server.clearFault("model.bin");
  fs::remove(part);
  // The limit is inclusive: a file of exactly kSize with limit kSize succeeds.
  Fetch exact(url(), part, {}, kSize);
  exact.start();
  EXPECT_EQ(exact.wait(), kSize) << "a file of exactly the limit is fine";
}

// The idle timeout is the longest wait for the next byte, not a lowest average speed: a body that
// arrives one byte at a time, each gap shorter than the timeout, is received to its end.
TEST_F(FileFetcherTest, ASlowTrickleWithinTheIdleTimeoutIsNotAborted) {
  server.addFile("tiny.bin", "wendra");
  // Six bytes 1.3 s apart take about 8 s in total at a few bytes per second, yet each gap stays
  // under the 2 s idle limit.
  server.setFault("tiny.bin", trickleFault(std::chrono::milliseconds(1300)));
  Fetch fetch(url("tiny.bin"), part, FetchTimeouts{.idle = std::chrono::seconds(2)});
  fetch.start();
  EXPECT_EQ(fetch.wait(), 6) << describe(fetch.error());
  EXPECT_EQ(partContent(), "wendra");
}

TEST_F(FileFetcherTest, CancelBeforeStartSendsNothing) {
  dir.write("model.bin.part", "abc");
  Fetch fetch(url(), part);
  // Cancelling before start means start() must fail at once and call the continuation before it
  // returns, which finished() checks without waiting.
  fetch.fetcher().cancel();
  fetch.start();

  // Failed at once, on the calling thread.
  ASSERT_TRUE(fetch.finished());
  EXPECT_EQ(fetch.continuationThread(), std::this_thread::get_id());
  try {
    std::rethrow_exception(fetch.error());
  } catch (const CancellationError& error) {
    EXPECT_TRUE(isCancellation(error));
  } catch (...) {
    ADD_FAILURE() << "not a CancellationError";
  }
  // No request is sent and the partial file is left as it was.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(partContent(), "abc");
}

TEST_F(FileFetcherTest, CancelDuringTheTransferKeepsTheBytesForTheNextAttempt) {
  struct Case {
    const char* name;
    ServedFault fault;
    std::int64_t progressBeforeCancel;  // wait for this report, then cancel
    bool byDestruction;                 // the destructor of a running fetcher cancels it
  };
  // At 40000 bytes per second, waiting for the report of 9000 (1000 present plus 8000 received)
  // guarantees the body is in flight when the cancel arrives. The stalled case waits only for the
  // initial report of 1000, since no further bytes come.
  const Case cases[] = {
      {"slow body, cancelled", throttleFault(40000), 1000 + 8000, false},
      {"slow body, fetcher destroyed", throttleFault(40000), 1000 + 8000, true},
      // No data and no header arrive while the server stalls: only libcurl's periodic check sees it.
      {"stalled body, cancelled", stallFault(std::chrono::seconds(60)), 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("model.bin.part", content().substr(0, 1000));
    server.setFault("model.bin", c.fault);

    Fetch fetch(url(), part);
    fetch.start();
    ASSERT_TRUE(fetch.waitForProgress(c.progressBeforeCancel));
    if (c.byDestruction) {
      fetch.destroyFetcher();
    } else {
      // The cancel comes from a separate thread that is joined, so cancel() is exercised from a
      // thread other than the caller's or the transfer's.
      std::thread([&] { fetch.fetcher().cancel(); }).join();
    }
    EXPECT_EQ(fetch.wait(), std::nullopt);
    // A cancelled transfer still produces exactly one outcome: libcurl's abort by callback (42),
    // which counts as a cancellation.
    EXPECT_EQ(fetch.outcomes(), 1);
    const auto error = errorOf(fetch.error());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), "CURL");
    EXPECT_EQ(error->code(), 42);
    EXPECT_TRUE(isCancellation(*error));

    // The last progress report equals the bytes on disk, and a new fetcher then resumes from
    // exactly that offset with a matching Range header, completing the file.
    const std::int64_t kept = fetch.progress().back();
    ASSERT_LT(kept, kSize);
    EXPECT_TRUE(partContent() == content().substr(0, kept));

    server.clearFault("model.bin");
    server.clearRequests();
    Fetch again(url(), part);
    again.start();
    EXPECT_EQ(again.wait(), kSize);
    EXPECT_EQ(server.requests().at(0).range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(again.progress().front(), kept);
    EXPECT_TRUE(partContent() == content());
  }
}

TEST_F(FileFetcherTest, FileErrorsAreReportedAsPosixErrors) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int errorNumber;
  };
  const Case cases[] = {
      {"disk full", [&] { fs::create_symlink("/dev/full", part); }, ENOSPC},
      {"a directory in the way", [&] { fs::create_directory(part); }, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(part);
    c.prepare();

    Fetch fetch(url(), part);
    fetch.start();
    EXPECT_EQ(fetch.wait(), std::nullopt);
    const auto error = errorOf(fetch.error());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), "POSIX");
    EXPECT_EQ(error->code(), c.errorNumber) << error->description();
  }
}

TEST_F(FileFetcherTest, FutureCarriesTheResultOrTheOriginalError) {
  // A null progress callback is accepted. run() returns a QFuture whose result() blocks until the
  // total is known.
  FileFetcher fetcher(url(), part, nullptr);
  EXPECT_EQ(fetcher.run().result(), kSize);

  server.setFault("model.bin", statusFault(404));
  FileFetcher failing(url(), dir.file("other.part"), nullptr);
  QFuture<std::int64_t> future = failing.run();
  // result() rethrows the FetchError itself, so the status can be read without unwrapping. The
  // failing fetcher writes to its own part file so the finished download above is not touched.
  try {
    future.result();
    ADD_FAILURE() << "no error";
  } catch (const FetchError& error) {
    EXPECT_EQ(error.status(), 404);
  }
}

// The model downloader awaits fetches from coroutines on the UI thread.
TEST_F(FileFetcherTest, CoroutineAwaitsTheFetchOnItsOwnThread) {
  // Kept for the rest of the process: Qt cannot wait on a QFuture once an application object has
  // been destroyed, and a repeated run would do exactly that.
  static int argc = 1;
  static char name[] = "file_fetcher_test";
  static char* argv[] = {name, nullptr};
  // QCoro's awaiting of a QFuture needs an application object; it is leaked on purpose, per the
  // comment above.
  static QCoreApplication* const app = new QCoreApplication(argc, argv);
  ASSERT_NE(app, nullptr);
  server.setFault("missing.bin", statusFault(404));

  struct Seen {
    std::int64_t total = 0;
    long status = 0;
    bool resumedOnCaller = true;
  } seen;
  auto task = [&]() -> QCoro::Task<> {
    QThread* const caller = QThread::currentThread();
    FileFetcher good(url(), part, nullptr);
    seen.total = co_await good.run();
    // The flag is ANDed after each await, so a single resumption on another thread leaves it
    // false.
    seen.resumedOnCaller = seen.resumedOnCaller && QThread::currentThread() == caller;
    FileFetcher bad(url("missing.bin"), dir.file("missing.part"), nullptr);
    try {
      co_await bad.run();
    } catch (const FetchError& error) {
      seen.status = error.status();
    }
    seen.resumedOnCaller = seen.resumedOnCaller && QThread::currentThread() == caller;
  };
  // waitFor runs an event loop until the task finishes, which lets both awaits resume on this
  // thread.
  QCoro::waitFor(task());

  EXPECT_EQ(seen.total, kSize);
  EXPECT_EQ(seen.status, 404);
  EXPECT_TRUE(seen.resumedOnCaller);
  EXPECT_TRUE(partContent() == content());
}

}  // namespace
}  // namespace wendra
