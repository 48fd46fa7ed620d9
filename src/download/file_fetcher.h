#pragma once
// Downloads one file into its partial file, continuing from what the partial file already holds
// (a "Range: bytes=N-" request), and reports the bytes present as the transfer proceeds. It does
// not install the file and checks its size only against an upper limit, so a server cannot fill
// the disk; the model downloader judges the finished file.
//
// Redirects are followed hop by hop, each new address checked before it is contacted
// (redirectAllowed). A 206 answer is appended only when its Content-Range starts where the
// partial file ends; one starting at byte 0 starts the file over.
//
// Threads: run() starts the transfer on a thread of its own (libcurl easy handle), so the
// response, data and completion handling and every onProgress call happen there, one at a time.
// cancel() may be called from any thread. The object must outlive its transfer; the destructor
// cancels a running transfer and waits for its thread.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QFuture>

namespace wendra {

struct FetchTimeouts {
  // Longest wait for the connection, the response or the next byte: a slow but steady trickle is
  // never cut off. Checked about once a second.
  std::chrono::seconds idle{60};
  std::chrono::seconds total{21600};  // longest the whole transfer may take, redirects included
};

class FileFetcher {
 public:
  using ProgressCallback = std::function<void(std::int64_t bytesPresent)>;
  // Called exactly once: with the file's full length and no error, or with an error.
  using Continuation = std::function<void(std::int64_t total, std::exception_ptr error)>;

  // maxBytes: the most bytes the file may have (0: no limit). A transfer that would take the
  // partial file past it, or that announces a longer file, ends with FetchError::badSize (path:
  // the partial file; found: the bytes it would have; expected: maxBytes).
  FileFetcher(std::string url, std::string part, ProgressCallback onProgress, FetchTimeouts timeouts = {},
              std::int64_t maxBytes = 0);
  ~FileFetcher();
  FileFetcher(const FileFetcher&) = delete;
  FileFetcher& operator=(const FileFetcher&) = delete;

  // Starts the transfer; called at most once. When cancel() came first, no request is made and
  // the continuation gets a CancellationError at once, on the calling thread.
  void start(Continuation continuation);

  // The same as a future: finished with the full length (the announced total when positive,
  // otherwise the bytes present), or with the error (a FetchError, a CancellationError, a "CURL"
  // transport error (28 also for the idle timeout, 47 after 20 redirects) or a "POSIX" file error).
  QFuture<std::int64_t> run();

  // Any thread. Before start: start fails at once. During the transfer: it ends with the
  // transport's cancellation error, unless a failure was recorded first.
  void cancel();

 private:
  struct Transfer;
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace wendra
