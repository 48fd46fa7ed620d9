#include "download/file_fetcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <QPromise>
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/content_range.h"
#include "download/download_settings.h"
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

// The statuses followed when the head names a Location.
bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The most redirects one transfer follows; a longer chain is a loop or a misconfigured host.
constexpr int kMaxRedirects = 20;

// `location` (a Location header's value) made absolute against `current`, the address that
// answered, with libcurl's own parser and the flags libcurl uses when it follows a redirect.
// Empty when it cannot be read as an address.
std::string resolveLocation(const char* current, std::string_view location) {
  struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string relative(location);
  if (!parsed || current == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, relative.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return {};
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string absolute = text;
  curl_free(text);
  return absolute;
}

std::string_view headerValue(std::string_view line, std::size_t nameLength) {
  std::string_view value = line.substr(nameLength);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return value;
}

}  // namespace

struct FileFetcher::Transfer {
  using Clock = std::chrono::steady_clock;

  Transfer(std::string address, std::string partialPath, ProgressCallback progress, FetchTimeouts limits,
           std::int64_t byteLimit)
      : url(std::move(address)),
        part(std::move(partialPath)),
        onProgress(std::move(progress)),
        timeouts(limits),
        maxBytes(byteLimit) {}

  const std::string url;
  const std::string part;
  const ProgressCallback onProgress;
  const FetchTimeouts timeouts;
  const std::int64_t maxBytes;

  // Created by start() before the thread exists, then touched only by the transfer thread.
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, HeaderListDeleter> requestHeaders;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Touched only by the serial callbacks on the transfer thread, so they need no lock.
  int handle = -1;  // the partial file while the body arrives
  std::int64_t received = 0;
  std::int64_t expectedTotal = 0;
  std::exception_ptr failure;
  bool responseDecided = false;    // the final head has been handled; later header lines are trailers
  bool stoppedByCancel = false;    // a callback refused data because cancellation was requested
  bool stoppedIdle = false;        // the progress callback ended a transfer that waited too long
  std::string contentRange;        // the Content-Range of the head being read
  std::string location;            // the (first) Location of the head being read
  std::string nextHop;             // where the last head redirected to, once checked
  Clock::time_point lastActivity;  // when the server was last heard from (or the request was sent)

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
  CURLcode performHops(std::string& details);
  bool decideResponse(long status);
  bool exceedsLimit(std::int64_t bytes);
  std::size_t onHeader(const char* data, std::size_t size);
  std::size_t onData(const char* data, std::size_t size);
  int onTick();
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
  set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders.get()));
  // The partial file must receive the bytes exactly as stored on the server; identity is asked
  // for above, and nothing a server might send anyway is decoded.
  set(curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Redirects are followed by hand (performHops), so each new address is checked before libcurl
  // contacts it; libcurl would only check the protocol.
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  // Idle timeout: libcurl's for the connection; then the progress callback measures the time since
  // the request was sent or the server was last heard from (onTick). libcurl's own low-speed rule
  // would end a slow trickle whose every gap is short.
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idleSeconds));
  set(curl_easy_setopt(
      h, CURLOPT_PREREQFUNCTION, +[](void* self, char*, char*, int, int) -> int {
        static_cast<Transfer*>(self)->lastActivity = Clock::now();
        return CURL_PREREQFUNC_OK;
      }));
  set(curl_easy_setopt(h, CURLOPT_PREREQDATA, this));
  // The transfer runs on a thread of its own; signals must not be used for timeouts there.
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // Bigger pieces than the 16 KiB default mean fewer write() calls and progress reports per file,
  // as the curl tool does for the same reason.
  set(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024L));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer));

  set(curl_easy_setopt(
      h, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->onHeader(data, size * count);
      }));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->onData(data, size * count);
      }));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, this));
  // libcurl calls this often while data flows and about once a second while the line is quiet;
  // it is how a cancel() from another thread and the idle timeout stop the transfer.
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(
      h, CURLOPT_XFERINFOFUNCTION, +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        return static_cast<Transfer*>(self)->onTick();
      }));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, this));
  return ok;
}

int FileFetcher::Transfer::onTick() {
  if (abortRequested.load()) return 1;
  if (Clock::now() - lastActivity > timeouts.idle) {
    stoppedIdle = true;
    return 1;
  }
  return 0;
}

std::size_t FileFetcher::Transfer::onHeader(const char* data, std::size_t size) {
  if (abortRequested.load()) {
    stoppedByCancel = true;
    return 0;
  }
  lastActivity = Clock::now();
  if (responseDecided) return size;

  const std::string_view line(data, size);
  constexpr std::string_view kContentRange = "content-range:";
  constexpr std::string_view kLocation = "location:";
  if (line.starts_with("HTTP/")) {
    contentRange.clear();
    location.clear();
    return size;
  }
  if (startsWithIgnoringCase(line, kContentRange)) {
    contentRange = headerValue(line, kContentRange.size());
    return size;
  }
  if (startsWithIgnoringCase(line, kLocation) && location.empty()) {
    location = headerValue(line, kLocation.size());
    return size;
  }
  // libcurl ends a head at the first line that starts with CR or LF, whatever else the line holds
  // ("\r0\n" too), and hands the body over after it; a stricter test here would let that body
  // pass unwritten while the transfer still succeeds.
  if (line.empty() || (line.front() != '\r' && line.front() != '\n')) return size;

  // The end of a head. Interim (1xx) heads are not the answer for the file.
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size;
  if (isFollowedRedirect(status) && !location.empty()) {
    // The next address is checked here, before anything is sent there. The redirect's body is not
    // wanted: this request ends now and performHops makes the next one.
    char* current = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &current);
    const std::string next = resolveLocation(current, location);
    if (next.empty() || !redirectAllowed(next)) {
      failure = std::make_exception_ptr(FetchError::refusedRedirect(next.empty() ? location : next));
    } else {
      nextHop = next;
    }
    return 0;
  }

  responseDecided = true;
  return decideResponse(status) ? size : 0;
}

bool FileFetcher::Transfer::exceedsLimit(std::int64_t bytes) {
  if (maxBytes <= 0 || bytes <= maxBytes) return false;
  failure = std::make_exception_ptr(FetchError::badSize(part, bytes, maxBytes));
  return true;
}

bool FileFetcher::Transfer::decideResponse(long status) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) announced = -1;
  const std::int64_t present = partialFileSize(part);

  bool append = false;
  std::optional<std::int64_t> completeLength;
  if (status == 206) {
    // Only a body that starts where the partial file ends may be appended; one that starts at 0
    // is the whole file again. Anything else would put bytes at the wrong place.
    const std::optional<ContentRange> range = parseContentRange(contentRange);
    const bool lengthAgrees = !range || announced < 1 || announced == range->last - range->first + 1;
    if (!range || (range->first != present && range->first != 0) || !lengthAgrees) {
      failure = std::make_exception_ptr(FetchError::badRange(contentRange, present));
      return false;
    }
    append = range->first != 0;
    completeLength = range->completeLength;
  } else if (status != 200) {
    // 416: what the partial file holds does not fit the remote file; the next attempt starts over.
    if (status == 416) ::unlink(part.c_str());
    failure = std::make_exception_ptr(FetchError::http(status));
    return false;
  }

  if (append) {
    received = present;
    expectedTotal = announced >= 1 ? present + announced : 0;
  } else {
    // Also the answer to a range request from a server that sends the whole file: start over.
    received = 0;
    expectedTotal = announced >= 1 ? announced : 0;
  }
  if (completeLength) expectedTotal = *completeLength;
  if (exceedsLimit(std::max(received, expectedTotal))) return false;

  const int flags = append ? O_WRONLY | O_APPEND | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  handle = ::open(part.c_str(), flags, 0644);
  if (handle < 0) {
    failure = std::make_exception_ptr(posixError(errno, part));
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
  lastActivity = Clock::now();
  if (handle < 0) return size;
  if (exceedsLimit(received + static_cast<std::int64_t>(size))) return 0;
  if (!writeFully(handle, data, size)) {
    failure = std::make_exception_ptr(posixError(errno, part));
    return 0;
  }
  received += static_cast<std::int64_t>(size);
  report(received);
  return size;
}

// One request per hop, on the same handle, until a head that is not a redirect, a failure, or too
// many hops.
CURLcode FileFetcher::Transfer::performHops(std::string& details) {
  const Clock::time_point deadline = Clock::now() + timeouts.total;
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (abortRequested.load()) return CURLE_ABORTED_BY_CALLBACK;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return CURLE_OPERATION_TIMEDOUT;
    nextHop.clear();
    errorBuffer[0] = '\0';
    lastActivity = Clock::now();
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (curl_easy_setopt(easy.get(), CURLOPT_URL, address.c_str()) != CURLE_OK) return CURLE_OUT_OF_MEMORY;
    const CURLcode code = curl_easy_perform(easy.get());
    details = errorBuffer;
    // A redirect ends its request from the header callback, which libcurl reports as a write error.
    const bool redirected = !nextHop.empty() && code == CURLE_WRITE_ERROR && !stoppedByCancel;
    if (!redirected || failure) return code;
    if (hop == kMaxRedirects) {
      details = "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
      return CURLE_TOO_MANY_REDIRECTS;
    }
    address = nextHop;
  }
}

void FileFetcher::Transfer::perform() {
  std::string details;
  CURLcode code = performHops(details);
  // libcurl calls an answer complete when the connection closes inside its head. Nothing was
  // decided or written then (the partial file is as it was), so it is no download.
  if (code == CURLE_OK && !failure && !responseDecided) {
    failure = std::make_exception_ptr(curlError(CURLE_WEIRD_SERVER_REPLY, "the answer ended inside its head"));
  }

  if (handle >= 0) {
    ::close(handle);  // the bytes are written already; a failing close changes nothing for the next attempt
    handle = -1;
  }
  easy.reset();
  requestHeaders.reset();

  // A callback that refused data for a cancellation makes libcurl report a write error; it is
  // reported as the cancellation it was.
  if (stoppedByCancel && code == CURLE_WRITE_ERROR) {
    code = CURLE_ABORTED_BY_CALLBACK;
    details.clear();
  }
  // The idle timeout is the progress callback's, so libcurl calls it an abort; it is a timeout.
  if (stoppedIdle && !stoppedByCancel && !abortRequested.load() && code == CURLE_ABORTED_BY_CALLBACK) {
    code = CURLE_OPERATION_TIMEDOUT;
    details = "Nothing received for " + std::to_string(timeouts.idle.count()) + " seconds";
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

FileFetcher::FileFetcher(std::string url, std::string part, ProgressCallback onProgress, FetchTimeouts timeouts,
                         std::int64_t maxBytes)
    : transfer_(
          std::make_unique<Transfer>(std::move(url), std::move(part), std::move(onProgress), timeouts, maxBytes)) {}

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
      promise->setException(handedOver(error));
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
