#pragma once
// An HTTP server on 127.0.0.1 for tests, in-process (cpp-httplib), on a free port, serving on a
// thread of its own. Files are served by path with Range support (206, 416 past the end), and
// each path can be given faults to inject. Every request is recorded.
// Construct and configure on the test thread; the server threads only read the configuration
// under a lock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendra::test {

struct ServedFault {
  int status = 0;                                         // answer this status (with a short body) instead of the file
  bool ignoreRange = false;                               // answer 200 with the whole file even to a Range request
  bool omitContentLength = false;                         // send the body chunked, without Content-Length
  std::chrono::milliseconds stallBeforeBody{0};           // wait this long after the head before any body byte
  std::optional<std::int64_t> dropAfterBytes;             // close the connection after this many body bytes
  std::optional<std::string> redirectTo;                  // answer 302 with this Location (a path or a URL)
  std::optional<std::int64_t> bytesPerSecond;             // throttle the body
  std::optional<std::chrono::milliseconds> trickleEvery;  // send the body one byte per interval
  // Answer a Range request with a 206 whose body starts at this byte of the file instead of the
  // byte asked for (its Content-Range tells the truth unless contentRange says otherwise).
  std::optional<std::int64_t> rangeStartsAt;
  std::optional<std::string> contentRange;  // the Content-Range sent with a 206; empty: none at all
  bool endlessBody = false;                 // after the file, keep sending more bytes (chunked) until the client leaves
};

// A fault with one of its fields set: `faultWith(&ServedFault::status, 503)`.
template <typename Field, typename Value>
ServedFault faultWith(Field ServedFault::*field, Value value) {
  ServedFault fault;
  fault.*field = value;
  return fault;
}

struct RecordedRequest {
  std::string path;
  std::string range;           // the "Range" header, empty when absent
  std::string acceptEncoding;  // the "Accept-Encoding" header, empty when absent
};

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // "http://127.0.0.1:PORT/"
  std::string baseUrl() const;
  int port() const;

  // Serves `content` at "/" + path.
  void addFile(const std::string& path, std::string content);
  // Serves `size` bytes of a deterministic pattern at "/" + path without keeping them in memory.
  void addGeneratedFile(const std::string& path, std::int64_t size);
  // The bytes addGeneratedFile serves for `size`, for comparing what arrived.
  static std::string generatedContent(std::int64_t size);

  void setFault(const std::string& path, ServedFault fault);
  void clearFault(const std::string& path);

  std::vector<RecordedRequest> requests() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendra::test
