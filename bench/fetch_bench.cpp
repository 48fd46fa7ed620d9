// Download throughput: FileFetcher against the curl command-line tool, both fetching the same
// 256 MB file from an in-process loopback server into the same folder, side by side in every
// iteration. The counter fetcher_over_curl is the fetcher's time divided by curl's.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "download/file_fetcher.h"

// Declared so that posix_spawnp can hand curl this process's own environment.
extern char** environ;

namespace {

// 256 × 1024 × 1024 = 268,435,456 bytes, which the MB/s counters count as about 268.4 MB because
// they divide by 1e6.
constexpr std::int64_t kFileBytes = 256LL * 1024 * 1024;
constexpr std::size_t kPieceBytes = 256 * 1024;

// Serves kFileBytes of a repeating pattern at /model.bin from memory-cheap pieces.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Fills the single piece once; the served file is this piece repeated, so serving 256 MB holds
    // only 256 KiB in memory.
    for (std::size_t i = 0; i < piece_.size(); ++i) piece_[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
    server_.Get("/model.bin", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(static_cast<std::size_t>(kFileBytes), "application/octet-stream",
                                    [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      // httplib asks for data at a growing offset. For offset
                                      // 300,000 the position in the piece is 300,000 − 262,144 =
                                      // 37,856. At most 224,288 bytes are written there, so no
                                      // write runs past the end of the piece.
                                      const std::size_t at = offset % piece_.size();
                                      const std::size_t count = std::min(length, piece_.size() - at);
                                      return sink.write(piece_.data() + at, count);
                                    });
    });
    // Binds an ephemeral loopback port, so parallel runs do not collide. A non-positive result
    // means the bind failed.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    // Listening runs on its own thread. The constructor waits until the server is running, so the
    // first fetch is not refused.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    // stop() has to come before join(), or listen_after_bind never returns and the join blocks
    // forever.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/model.bin"; }

 private:
  std::array<char, kPieceBytes> piece_{};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "wendra-fetch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The folder and both downloads are removed; errors are swallowed because a destructor must
    // not throw.
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double fetchWithFileFetcher(const std::string& url, const std::string& part) {
  // Each iteration starts with no file at the target path.
  std::filesystem::remove(part);
  std::atomic<std::int64_t> lastReport{0};
  // The clock starts before the fetcher is built, so its setup is part of the measured time.
  const auto start = std::chrono::steady_clock::now();
  wendra::FileFetcher fetcher(url, part, [&lastReport](std::int64_t bytes) { lastReport.store(bytes); });
  const std::int64_t total = fetcher.run().result();
  const double seconds = secondsSince(start);
  // Both the returned byte count and the size on disk must equal kFileBytes, or the timing is
  // thrown away.
  if (total != kFileBytes || std::filesystem::file_size(part) != static_cast<std::uintmax_t>(kFileBytes))
    throw std::runtime_error("the fetcher delivered a wrong size");
  return seconds;
}

double fetchWithCurlTool(const std::string& url, const std::string& output) {
  std::filesystem::remove(output);
  std::string program = "curl", silent = "-s", toFile = "-o", target = output, address = url;
  // posix_spawnp wants mutable char*, hence the local string copies. -s keeps curl's progress
  // meter out of the output.
  char* argv[] = {program.data(), silent.data(), toFile.data(), target.data(), address.data(), nullptr};
  // curl's time includes starting the process, as it would for a user running it.
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("curl could not be started");
  int status = 0;
  // Waits again if a signal interrupts waitpid, so status is always the child's real exit status.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  if (std::filesystem::file_size(output) != static_cast<std::uintmax_t>(kFileBytes))
    throw std::runtime_error("curl delivered a wrong size");
  return seconds;
}

void BM_Fetch256MB_FileFetcherVsCurl(benchmark::State& state) {
  LoopbackServer server;
  ScratchDir dir;
  const std::string part = dir.file("model.bin.part");
  const std::string curlOutput = dir.file("model.bin.curl");
  double fetcherSeconds = 0;
  double curlSeconds = 0;
  // Both tools run in every iteration against the same server and folder, so drift in the machine
  // affects both alike.
  for (auto _ : state) {
    fetcherSeconds += fetchWithFileFetcher(server.url(), part);
    curlSeconds += fetchWithCurlTool(server.url(), curlOutput);
  }
  const double iterations = static_cast<double>(state.iterations());
  const double megabytes = static_cast<double>(kFileBytes) / 1e6;
  state.counters["fetcher_s"] = fetcherSeconds / iterations;
  state.counters["curl_s"] = curlSeconds / iterations;
  // Throughput comes from the totals: three iterations taking 1.5 s in all give 268.4 × 3 / 1.5 ≈
  // 537 MB/s.
  state.counters["fetcher_MBps"] = megabytes * iterations / fetcherSeconds;
  state.counters["curl_MBps"] = megabytes * iterations / curlSeconds;
  // Above 1 means the fetcher was slower than curl.
  state.counters["fetcher_over_curl"] = fetcherSeconds / curlSeconds;
}
// Wall-clock time over a fixed three iterations, since each one moves 512 MB.
BENCHMARK(BM_Fetch256MB_FileFetcherVsCurl)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
