#include "download/file_fetcher.h"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include <QPromise>
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/fetch_error.h"

namespace wendra {

namespace {

// libcurl's global state must be set up once, before any thread makes a handle; it is never torn
// down because transfers may still be ending while the process exits.
CURLcode ensureCurlInitialized() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The size of the partial file as it is now; 0 when it is missing or unreadable, like an empty one.
std::int64_t partialFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

// Writes all of `data`, continuing after short writes and interrupted calls. On failure errno
// tells why.
bool writeFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The statuses libcurl follows when the head names a Location and redirects are on.
bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct FileFetcher::Transfer {
  Transfer(std::string address, std::string partialPath, ProgressCallback progress, FetchTimeouts limits)
      : url(std::move(address)), part(std::move(partialPath)), onProgress(std::move(progress)), timeouts(limits) {}

  const std::string url;
  const std::string part;
  const ProgressCallback onProgress;
  const FetchTimeouts timeouts;

  // Created by start() before the thread exists, then touched only by the transfer thread.
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, HeaderListDeleter> requestHeaders;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Touched only by the serial callbacks on the transfer thread, so they need no lock.
  int handle = -1;  // the partial file while the body arrives
  std::int64_t received = 0;
  std::int64_t expectedTotal = 0;
  std::exception_ptr failure;
  bool responseDecided = false;   // the final head has been handled; later header lines are trailers
  bool headHasLocation = false;   // the head being read names a Location (libcurl follows it)
  bool stoppedByCancel = false;   // a callback refused data because cancellation was requested

  std::mutex lock;
  bool cancelled = false;     // guarded by lock
  bool running = false;       // guarded by lock: the transfer exists and will be performed
  bool started = false;       // guarded by lock
  Continuation continuation;  // guarded by lock

  // Raised after the lock is released so libcurl's callbacks can poll it without locking.
  std::atomic<bool> abortRequested{false};

  std::thread thread;  // stored by start() while it holds lock

  void report(std::int64_t bytesPresent) const {
    if (onProgress) onProgress(bytesPresent);
  }

  bool configure(std::int64_t presentBytes);
  void perform();
  bool decideResponse(long status);
  std::size_t onHeader(const char* data, std::size_t size);
  std::size_t onData(const char* data, std::size_t size);
};

bool FileFetcher::Transfer::configure(std::int64_t presentBytes) {
  CURL* h = easy.get();
  curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
  if (headers == nullptr) return false;
  requestHeaders.reset(headers);
  if (presentBytes >= 1) {
    const std::string range = "Range: bytes=" + std::to_string(presentBytes) + "-";
    headers = curl_slist_append(requestHeaders.get(), range.c_str());
    if (headers == nullptr) return false;
  }

  const long idleSeconds = static_cast<long>(timeouts.idle.count());
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders.get()));
  // The partial file must receive the bytes exactly as stored on the server; identity is asked
  // for above, and nothing a server might send anyway is decoded.
  set(curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L));
  set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  // Idle timeout: the connection, the wait for the head and every gap between pieces of data.
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idleSeconds));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeouts.total.count())));
  // The transfer runs on a thread of its own; signals must not be used for timeouts there.
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // Bigger pieces than the 16 KiB default mean fewer write() calls and progress reports per file,
  // as the curl tool does for the same reason.
  set(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024L));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer));

  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION,
                       +[](char* data, std::size_t size, std::size_t count, void* self) {
                         return static_cast<Transfer*>(self)->onHeader(data, size * count);
                       }));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION,
                       +[](char* data, std::size_t size, std::size_t count, void* self) {
                         return static_cast<Transfer*>(self)->onData(data, size * count);
                       }));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, this));
  // libcurl calls this often while data flows and about once a second while the line is quiet;
  // it is how a cancel() from another thread stops the transfer.
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION,
                       +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                         return static_cast<Transfer*>(self)->abortRequested.load() ? 1 : 0;
                       }));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, this));
  return ok;
}

std::size_t FileFetcher::Transfer::onHeader(const char* data, std::size_t size) {
  if (abortRequested.load()) {
    stoppedByCancel = true;
    return 0;
  }
  if (responseDecided) return size;

  const std::string_view line(data, size);
  if (line.starts_with("HTTP/")) {
    headHasLocation = false;
    return size;
  }
  if (startsWithIgnoringCase(line, "location:")) {
    headHasLocation = true;
    return size;
  }
  // libcurl ends a head at the first line that starts with CR or LF, whatever else the line holds
  // ("\r0\n" too), and hands the body over after it; a stricter test here would let that body
  // pass unwritten while the transfer still succeeds.
  if (line.empty() || (line.front() != '\r' && line.front() != '\n')) return size;

  // The end of a head. Interim (1xx) heads and redirects libcurl is about to follow are not the
  // answer for the file.
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size;
  if (isFollowedRedirect(status) && headHasLocation) return size;

  responseDecided = true;
  return decideResponse(status) ? size : 0;
}

bool FileFetcher::Transfer::decideResponse(long status) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) announced = -1;

  if (status == 206) {
    handle = ::open(part.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (handle < 0) {
      failure = std::make_exception_ptr(posixError(errno, part));
      return false;
    }
    const off_t end = ::lseek(handle, 0, SEEK_END);
    if (end < 0) {
      failure = std::make_exception_ptr(posixError(errno, part));
      return false;
    }
    received = static_cast<std::int64_t>(end);
    expectedTotal = announced >= 1 ? received + announced : 0;
  } else if (status == 200) {
    // Also the answer to a range request from a server that sends the whole file: start over.
    handle = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0) {
      failure = std::make_exception_ptr(posixError(errno, part));
      return false;
    }
    received = 0;
    expectedTotal = announced >= 1 ? announced : 0;
  } else {
    // 416: what the partial file holds does not fit the remote file; the next attempt starts over.
    if (status == 416) ::unlink(part.c_str());
    failure = std::make_exception_ptr(FetchError::http(status));
    return false;
  }
  report(received);
  return true;
}

std::size_t FileFetcher::Transfer::onData(const char* data, std::size_t size) {
  if (abortRequested.load()) {
    stoppedByCancel = true;
    return 0;
  }
  if (handle < 0) return size;
  if (!writeFully(handle, data, size)) {
    failure = std::make_exception_ptr(posixError(errno, part));
    return 0;
  }
  received += static_cast<std::int64_t>(size);
  report(received);
  return size;
}

void FileFetcher::Transfer::perform() {
  CURLcode code = curl_easy_perform(easy.get());
  // libcurl calls an answer complete when the connection closes inside its head. Nothing was
  // decided or written then (the partial file is as it was), so it is no download.
  if (code == CURLE_OK && !failure && !responseDecided) {
    failure = std::make_exception_ptr(curlError(CURLE_WEIRD_SERVER_REPLY, "the answer ended inside its head"));
  }

  if (handle >= 0) {
    ::close(handle);  // the bytes are written already; a failing close changes nothing for the next attempt
    handle = -1;
  }
  std::string details = errorBuffer;
  easy.reset();
  requestHeaders.reset();

  // A callback that refused data for a cancellation makes libcurl report a write error; it is
  // reported as the cancellation it was.
  if (stoppedByCancel && code == CURLE_WRITE_ERROR) {
    code = CURLE_ABORTED_BY_CALLBACK;
    details.clear();
  }

  std::int64_t total = 0;
  std::exception_ptr error;
  if (failure) {
    error = failure;
  } else if (code != CURLE_OK) {
    error = std::make_exception_ptr(curlError(code, details));
  } else {
    total = expectedTotal > 0 ? expectedTotal : received;
  }

  Continuation resume;
  {
    std::lock_guard guard(lock);
    resume = std::move(continuation);
    continuation = nullptr;
  }
  // Last use of this object: the continuation may destroy the fetcher.
  if (resume) resume(total, error);
}

FileFetcher::FileFetcher(std::string url, std::string part, ProgressCallback onProgress, FetchTimeouts timeouts)
    : transfer_(std::make_unique<Transfer>(std::move(url), std::move(part), std::move(onProgress), timeouts)) {}

FileFetcher::~FileFetcher() {
  cancel();
  std::thread& thread = transfer_->thread;
  if (!thread.joinable()) return;
  // Destroyed by its own continuation: the thread touches nothing of ours after that call.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void FileFetcher::start(Continuation continuation) {
  Transfer& t = *transfer_;
  std::unique_lock guard(t.lock);
  auto failNow = [&](std::exception_ptr error) {
    guard.unlock();
    continuation(0, std::move(error));
  };
  if (t.started) {
    failNow(std::make_exception_ptr(
        synthesisError(SynthesisErrorCode::invalidArgument, "A file fetcher can be started only once.")));
    return;
  }
  t.started = true;
  if (t.cancelled) {
    failNow(std::make_exception_ptr(CancellationError()));
    return;
  }
  if (const CURLcode init = ensureCurlInitialized(); init != CURLE_OK) {
    failNow(std::make_exception_ptr(curlError(init, "")));
    return;
  }
  t.easy.reset(curl_easy_init());
  if (!t.easy || !t.configure(partialFileSize(t.part))) {
    t.easy.reset();
    t.requestHeaders.reset();
    failNow(std::make_exception_ptr(curlError(CURLE_FAILED_INIT, "the request could not be set up")));
    return;
  }
  t.continuation = std::move(continuation);
  t.running = true;
  // The thread object is stored before the lock is released: the transfer thread takes the lock
  // before it resumes the continuation, so a continuation that destroys the fetcher sees it.
  t.thread = std::thread([&t] { t.perform(); });
}

QFuture<std::int64_t> FileFetcher::run() {
  auto promise = std::make_shared<QPromise<std::int64_t>>();
  promise->start();
  QFuture<std::int64_t> future = promise->future();
  start([promise](std::int64_t total, std::exception_ptr error) {
    if (error) {
      promise->setException(error);
    } else {
      promise->addResult(total);
    }
    promise->finish();
  });
  return future;
}

void FileFetcher::cancel() {
  Transfer& t = *transfer_;
  bool running = false;
  {
    std::lock_guard guard(t.lock);
    t.cancelled = true;
    running = t.running;
  }
  if (running) t.abortRequested.store(true);
}

}  // namespace wendra
