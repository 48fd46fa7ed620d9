/*
 * Serves registered files from a cpp-httplib server on its own thread, answering each GET from
 * copies of the file and fault registered for its path. A request is recorded, then answered with
 * a redirect, a fault status, a 404, or the file's bytes, whole or as one byte range. The bytes
 * are streamed in pieces by a content provider that applies stalls, drops, throttling, trickling
 * and endless bodies. Configuration and the request log sit behind one mutex, and a stop flag with
 * a condition variable lets the destructor cut short any paused body.
 */
#include "support/test_http_server.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace wendra::test {

namespace {

// Generated files repeat a pseudo-random block whose length is prime, so a piece written at the
// wrong offset (by any amount a test would use) shows up as different bytes.
constexpr std::size_t kPatternPeriod = 65521;

const std::array<char, kPatternPeriod>& patternBlock() {
  // Built once on first use; each byte is the top 8 bits of a linear congruential generator
  // stepped from a fixed seed, so every run serves the same bytes.
  static const std::array<char, kPatternPeriod> block = [] {
    std::array<char, kPatternPeriod> bytes{};
    std::uint32_t state = 0x12345678u;
    for (char& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    return bytes;
  }();
  return block;
}

void copyPattern(std::int64_t offset, std::size_t count, char* out) {
  const auto& block = patternBlock();
  // The pattern is indexed by file offset modulo the period and wraps to the block start: offset
  // 65515 with count 10 copies 6 bytes from the end of the block and 4 from its start.
  std::size_t at = static_cast<std::size_t>(offset % static_cast<std::int64_t>(kPatternPeriod));
  while (count > 0) {
    const std::size_t piece = std::min(count, kPatternPeriod - at);
    std::memcpy(out, block.data() + at, piece);
    out += piece;
    count -= piece;
    at = 0;
  }
}

// One served file: literal content, or the generated pattern when `content` is empty.
struct ServedFile {
  std::int64_t size = 0;
  std::shared_ptr<const std::string> content;

  // Past the end (an endless body) the bytes continue with the pattern.
  void copy(std::int64_t offset, std::size_t count, char* out) const {
    // Literal content is copied only up to size; the rest of the request continues the pattern at
    // the same offset, and a generated file, with null content, is pattern throughout.
    if (content && offset < size) {
      const auto inside = std::min<std::size_t>(count, static_cast<std::size_t>(size - offset));
      std::memcpy(out, content->data() + offset, inside);
      offset += static_cast<std::int64_t>(inside);
      out += inside;
      count -= inside;
    }
    copyPattern(offset, count, out);
  }
};

// Parses "bytes=A-" or "bytes=A-B"; anything else (suffix or multiple ranges) is not used here.
bool parseSingleRange(const std::string& header, std::int64_t& first, std::optional<std::int64_t>& last) {
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) return false;
  const std::string rangeText = header.substr(prefix.size());
  const auto dash = rangeText.find('-');
  // A dash at 0 is a suffix range such as "bytes=-500" and is rejected; "bytes=200-" gives first
  // 200 and no last, "bytes=5-3" fails the final check, and text stoll cannot read gives false.
  if (dash == std::string::npos || dash == 0) return false;
  try {
    first = std::stoll(rangeText.substr(0, dash));
    const std::string tail = rangeText.substr(dash + 1);
    last = tail.empty() ? std::nullopt : std::optional<std::int64_t>(std::stoll(tail));
  } catch (const std::exception&) {
    return false;
  }
  return first >= 0 && (!last || *last >= first);
}

constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

struct TestHttpServer::Impl {
  httplib::Server server;
  int port = 0;
  std::thread thread;

  // Guards stopping, files, faults and requests, which handler threads read while the test thread
  // changes them.
  mutable std::mutex mutex;
  std::condition_variable wake;  // ends stalls and throttles at shutdown
  bool stopping = false;
  std::map<std::string, ServedFile> files;
  std::map<std::string, ServedFault> faults;
  std::vector<RecordedRequest> requests;

  // Sleeps until `deadline`; false when the server is shutting down.
  bool pauseUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(mutex);
    // The predicate lets the wait end early only when stopping is set, so this is true once the
    // deadline passes and false as soon as shutdown begins.
    return !wake.wait_until(guard, deadline, [this] { return stopping; });
  }

  bool shuttingDown() {
    std::lock_guard guard(mutex);
    return stopping;
  }

  void handle(const httplib::Request& request, httplib::Response& response);
};

void TestHttpServer::Impl::handle(const httplib::Request& request, httplib::Response& response) {
  const RecordedRequest record{request.path, request.get_header_value("Range"),
                               request.get_header_value("Accept-Encoding")};
  ServedFault fault;
  std::optional<ServedFile> file;
  {
    // The fault and the file are copied under the lock, so a later setFault or addFile does not
    // change a response already being written.
    std::lock_guard guard(mutex);
    requests.push_back(record);
    if (auto found = faults.find(request.path); found != faults.end()) fault = found->second;
    if (auto found = files.find(request.path); found != files.end()) file = found->second;
  }
  // Ranges are answered here so faults can change the answer; httplib would otherwise cut the
  // body a second time. The request object is not const where httplib owns it.
  const_cast<httplib::Request&>(request).ranges.clear();

  // A redirect wins over a fault status, which wins over a missing file's 404.
  if (fault.redirectTo) {
    response.set_redirect(*fault.redirectTo, 302);
    response.set_content("moved\n", "text/plain");
    return;
  }
  if (fault.status != 0) {
    response.status = fault.status;
    response.set_content("fault " + std::to_string(fault.status) + "\n", "text/plain");
    return;
  }
  if (!file) {
    response.status = 404;
    response.set_content("not found\n", "text/plain");
    return;
  }

  std::int64_t first = 0;
  std::int64_t end = file->size;
  response.status = 200;
  std::optional<std::int64_t> last;
  if (!record.range.empty() && !fault.ignoreRange && parseSingleRange(record.range, first, last)) {
    if (first >= file->size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(file->size));
      response.set_content("range not satisfiable\n", "text/plain");
      return;
    }
    if (last) end = std::min(*last + 1, file->size);
    // rangeStartsAt moves only the start: the end stays as asked, so the body length and the
    // default Content-Range follow the moved start.
    if (fault.rangeStartsAt) first = *fault.rangeStartsAt;
    response.status = 206;
    const std::string contentRange = fault.contentRange.value_or(
        "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" + std::to_string(file->size));
    if (!contentRange.empty()) response.set_header("Content-Range", contentRange);
  } else {
    // parseSingleRange may have stored a start before rejecting the header, as with "bytes=5-3",
    // so the whole-file answer resets it.
    first = 0;
  }
  // An endless body has no length; the client ends it.
  const std::int64_t length = fault.endlessBody ? std::numeric_limits<std::int64_t>::max() : end - first;
  if (length == 0) {
    response.set_content("", "application/octet-stream");
    return;
  }

  // Writes the next piece of the body at body offset `offset`; false closes the connection.
  struct BodyState {
    bool begun = false;
    std::chrono::steady_clock::time_point bodyStart;
  };
  // Held by shared pointer so that copies of writePiece, such as the one the sized provider
  // captures, share one start time and stall only once.
  auto state = std::make_shared<BodyState>();
  auto writePiece = [this, state, file = *file, fault, first, length](std::size_t offset,
                                                                      httplib::DataSink& sink) -> bool {
    const auto at = static_cast<std::int64_t>(offset);
    if (fault.endlessBody && shuttingDown()) return false;
    if (!state->begun) {
      state->begun = true;
      if (fault.stallBeforeBody.count() > 0 && !pauseUntil(std::chrono::steady_clock::now() + fault.stallBeforeBody))
        return false;
      // Throttle and trickle timing count from here, after any stall.
      state->bodyStart = std::chrono::steady_clock::now();
    }
    if (at >= length) {
      sink.done();
      return true;
    }
    std::int64_t count = std::min<std::int64_t>(length - at, kPieceBytes);
    if (fault.dropAfterBytes) {
      if (at >= *fault.dropAfterBytes) return false;
      // Pieces are cut so that exactly dropAfterBytes bytes go out: with 100000, pieces of 65536
      // and 34464 bytes are sent and the next call closes the connection.
      count = std::min(count, *fault.dropAfterBytes - at);
    }
    if (fault.bytesPerSecond && *fault.bytesPerSecond > 0) {
      const std::int64_t rate = *fault.bytesPerSecond;
      // Pieces are rate/20 bytes (at least 1), each held until at/rate seconds after the body
      // began: at 100000 bytes/s the pieces are 5000 bytes and the one at offset 10000 is due at
      // 0.1 s.
      count = std::min(count, std::max<std::int64_t>(1, rate / 20));
      const auto due = state->bodyStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double>(static_cast<double>(at) / rate));
      if (!pauseUntil(due)) return false;
    }
    if (fault.trickleEvery) {
      count = 1;
      // Byte n goes out n intervals after the body began.
      if (!pauseUntil(state->bodyStart + *fault.trickleEvery * at)) return false;
    }
    std::string buffer(static_cast<std::size_t>(count), '\0');
    // Body offset at maps to file offset first + at, so a range body reads from its start byte.
    file.copy(first + at, buffer.size(), buffer.data());
    return sink.write(buffer.data(), buffer.size());
  };

  // Chunked transfer sends no Content-Length; the sized provider sends length as the
  // Content-Length.
  if (fault.omitContentLength || fault.endlessBody) {
    response.set_chunked_content_provider("application/octet-stream", writePiece);
  } else {
    response.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                  [writePiece](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                                    return writePiece(offset, sink);
                                  });
  }
}

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.server.set_keep_alive_timeout(1);
  impl.server.Get(
      ".*", [&impl](const httplib::Request& request, httplib::Response& response) { impl.handle(request, response); });
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) throw std::runtime_error("the test HTTP server could not bind to 127.0.0.1");
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // stop() only works once the accept loop runs; until then the destructor could not end it.
  while (!impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard guard(impl_->mutex);
    // The flag is set under the lock before notifying, so a handler paused in pauseUntil sees it
    // and abandons its body instead of sleeping to its deadline, and an endless body stops at its
    // next piece.
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string TestHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

int TestHttpServer::port() const { return impl_->port; }

void TestHttpServer::addFile(const std::string& path, std::string content) {
  ServedFile file;
  file.size = static_cast<std::int64_t>(content.size());
  file.content = std::make_shared<const std::string>(std::move(content));
  std::lock_guard guard(impl_->mutex);
  // Keys carry the leading slash so they match request.path, and adding a path again replaces the
  // earlier file; the shared pointer lets each request's copy of the file share the bytes.
  impl_->files["/" + path] = std::move(file);
}

void TestHttpServer::addGeneratedFile(const std::string& path, std::int64_t size) {
  ServedFile file;
  file.size = size;
  std::lock_guard guard(impl_->mutex);
  impl_->files["/" + path] = std::move(file);
}

// These are the bytes a generated file serves from offset 0, since both read copyPattern.
std::string TestHttpServer::generatedContent(std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  copyPattern(0, bytes.size(), bytes.data());
  return bytes;
}

void TestHttpServer::setFault(const std::string& path, ServedFault fault) {
  std::lock_guard guard(impl_->mutex);
  impl_->faults["/" + path] = std::move(fault);
}

void TestHttpServer::clearFault(const std::string& path) {
  std::lock_guard guard(impl_->mutex);
  impl_->faults.erase("/" + path);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard guard(impl_->mutex);
  return impl_->requests;
}

void TestHttpServer::clearRequests() {
  std::lock_guard guard(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace wendra::test
