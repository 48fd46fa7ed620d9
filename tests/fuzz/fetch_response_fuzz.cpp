// The file fetcher's handling of an HTTP response on arbitrary bytes: a loopback server answers
// every request with the input, and a real FileFetcher (libcurl underneath) downloads from it into
// a partial file. This covers the head handling (status lines, interim heads, Location and the
// redirects libcurl follows, the end of the head), the choice between resuming and starting over,
// and the body writes.
// Input: byte 0 is the length of the partial file present before the request (0: none, so no
// Range request); the rest is the server's whole answer, after which it closes the connection.
// Checks: the fetcher ends with the system's Error or with success; the bytes it reports never go
// down once the answer is chosen; after a success the partial file holds what it last reported.
//
// Every proxy variable points at the same loopback server, so a Location naming any other host
// is answered here too: fuzzing never reaches the network.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core/error.h"
#include "download/file_fetcher.h"
#include "fuzz_support.h"

namespace {

using namespace wendra;

// A TCP server on 127.0.0.1 that reads each request's head and answers with the current response.
// Lives until the process ends; its thread blocks in accept() in between inputs.
class RawResponseServer {
 public:
  RawResponseServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fuzz::fail("cannot open the loopback server");
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }

  void setResponse(std::string response) {
    std::lock_guard guard(lock_);
    response_ = std::move(response);
  }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      timeval timeout{2, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      readRequestHead(connection);
      std::string response;
      {
        std::lock_guard guard(lock_);
        response = response_;
      }
      std::size_t sent = 0;
      while (sent < response.size()) {
        const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(connection, SHUT_WR);
      ::close(connection);
    }
  }

  static void readRequestHead(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::string response_;
};

RawResponseServer& server() {
  static RawResponseServer* instance = [] {
    auto* created = new RawResponseServer;  // never destroyed: its thread runs until the process ends
    const std::string proxy = "http://127.0.0.1:" + std::to_string(created->port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::setenv(name, proxy.c_str(), 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    return created;
  }();
  return *instance;
}

struct Outcome {
  std::int64_t total = 0;
  std::exception_ptr error;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  RawResponseServer& host = server();
  host.setResponse(std::string(fuzz::asText(data + 1, size - 1)));

  const std::string part = fuzz::scratchDir() + "/file.part";
  std::filesystem::remove(part);
  if (data[0] > 0) fuzz::writeScratchFile("file.part", std::string(data[0], 'p'));

  // Touched only by the transfer thread until the outcome is delivered.
  std::int64_t lastReport = -1;
  bool reportWentDown = false;
  std::promise<Outcome> finished;
  {
    FileFetcher fetcher(
        "http://127.0.0.1:" + std::to_string(host.port()) + "/file", part,
        [&](std::int64_t bytesPresent) {
          if (lastReport >= 0 && bytesPresent < lastReport) reportWentDown = true;
          lastReport = bytesPresent;
        },
        FetchTimeouts{std::chrono::seconds(2), std::chrono::seconds(10)});
    fetcher.start([&](std::int64_t total, std::exception_ptr error) { finished.set_value({total, error}); });
    const Outcome outcome = finished.get_future().get();
    if (reportWentDown) fuzz::fail("the bytes present went down during one answer");
    if (outcome.error) {
      try {
        std::rethrow_exception(outcome.error);
      } catch (const Error&) {
      }
    } else {
      std::error_code missing;
      const auto onDisk = static_cast<std::int64_t>(std::filesystem::file_size(part, missing));
      if (missing || onDisk != lastReport) fuzz::fail("a finished fetch whose partial file is not what it reported");
      if (outcome.total < 0) fuzz::fail("a negative total");
    }
  }
  return 0;
}
