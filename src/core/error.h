#pragma once
// The one error type of the system. Every failure that leaves a subsystem is an Error (or a
// subclass) carrying four facts: a stable domain name, a numeric code, a human-readable
// description and a developer-oriented rendering of the error value. Domains in use:
//   "App.SpeechError"    the engine's own errors (code 1)
//   "App.SynthesisError" invalid input or model output met by the synthesis core (codes below)
//   "App.DecodingError"  a JSON model file that does not decode (codes below)
//   "TTS"                pipeline loader refusals (1: GPU mode)
//   "POSIX"              file-system errors, code = errno
//   "ONNXRuntime"        ONNX Runtime errors, code = OrtErrorCode
//   "App.UnexpectedError" an exception of a foreign type caught at a subsystem's edge (code 1)
//   "ICU"                ICU failures (only resource exhaustion can cause them), code = UErrorCode
// Errors are plain values; any thread may create, copy and throw them.
//
// A failed QPromise hands its exception to the thread that reads the future under QtCore's lock,
// which ThreadSanitizer cannot see (Qt is not instrumented), so the reader's copy of the error
// would look unsynchronised with its construction. In ThreadSanitizer builds the storing thread
// therefore passes the exception through handedOver(), and every read of an Error declares the
// matching acquire; the pointer that publishes an error stays checked wherever TSan can see it.
// In other builds both are empty.

#include <exception>
#include <string>

#if defined(__SANITIZE_THREAD__)
#define WENDRA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WENDRA_TSAN 1
#endif
#endif
#ifdef WENDRA_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace wendra {

namespace detail {

// The acquire side of an error's hand-off; copied first, so before the fields it guards.
class HandOver {
 public:
  HandOver() = default;
  HandOver(const HandOver& other) noexcept { other.received(); }
  HandOver& operator=(const HandOver& other) noexcept {
    other.received();
    return *this;
  }
  ~HandOver() = default;

  void received() const noexcept {
#ifdef WENDRA_TSAN
    __tsan_acquire(const_cast<HandOver*>(this));
#endif
  }
  void published() const noexcept {
#ifdef WENDRA_TSAN
    __tsan_release(const_cast<HandOver*>(this));
#endif
  }
};

}  // namespace detail

class Error : public std::exception {
 public:
  Error(std::string domain, long long code, std::string description, std::string rendering);

  const std::string& domain() const noexcept {
    handOver_.received();
    return domain_;
  }
  long long code() const noexcept {
    handOver_.received();
    return code_;
  }
  const std::string& description() const noexcept {
    handOver_.received();
    return description_;
  }
  const std::string& rendering() const noexcept {
    handOver_.received();
    return rendering_;
  }
  const char* what() const noexcept override { return description().c_str(); }

  // Called by the thread that built the error (and everything a subclass adds) just before it
  // hands the error to another thread through a channel TSan cannot see; see handedOver().
  void markHandedOver() const noexcept { handOver_.published(); }

 protected:
  // For a subclass's own accessors: its fields are guarded like ours.
  void received() const noexcept { handOver_.received(); }

 private:
  detail::HandOver handOver_;  // first: a copy acquires before it reads the fields below
  std::string domain_;
  long long code_;
  std::string description_;
  std::string rendering_;
};

// The engine's own error: one message, which is also the description.
class SpeechError : public Error {
 public:
  explicit SpeechError(const std::string& message);
  const std::string& message() const noexcept { return description(); }
};

// Codes of the "App.SynthesisError" domain.
enum class SynthesisErrorCode : long long {
  invalidLanguage = 1,   // a language code the normalizer does not accept
  invalidDuration = 2,   // a predicted duration that is negative, infinite, NaN, or missing
  shortModelOutput = 3,  // a model output with fewer values than its layout needs
  invalidStyle = 4,      // a voice style whose "dims" or "data" do not fit together
  wavLimits = 5,         // a sample count or rate beyond what a WAV file can hold
  invalidArgument = 6,   // a caller broke a documented precondition
  audioTooLong = 7,      // a predicted duration whose audio would not fit the memory set aside for a chunk
  stopped = 8,           // the caller cancelled the synthesis (RunCancellation)
};
Error synthesisError(SynthesisErrorCode code, const std::string& description);

// Codes of the "App.DecodingError" domain.
enum class DecodingErrorCode : long long {
  dataCorrupted = 1,  // not JSON at all
  keyNotFound = 2,    // a required key is missing
  typeMismatch = 3,   // a value of the wrong type or out of range
};
Error decodingError(DecodingErrorCode code, const std::string& path, const std::string& description);

// The file-system error for errno `errorNumber` met while working on `path`.
Error posixError(int errorNumber, const std::string& path);

// The exception being handled as an Error: one of ours as it is; any other (std::bad_alloc from a
// huge request, a library's own exception type) as an "App.UnexpectedError" with code 1 and its
// what() text, so that every failure can be reported the same way. Call only inside a catch block.
Error currentExceptionAsError();

// `exception` unchanged; in ThreadSanitizer builds the exception inside it is marked as handed
// over (an Error for its readers, any other std::exception for currentExceptionAsError()).
// For a thread storing a failure in a QPromise: QPromise::setException(handedOver(failure)).
std::exception_ptr handedOver(std::exception_ptr exception);

// The technical report shown under an error: domain, a space, the code, a line break, the
// description, two line breaks and the developer rendering.
std::string errorReport(const Error& error);

// Quotes `text` for a rendering: wraps it in double quotes and escapes quotes and backslashes.
std::string quotedForRendering(const std::string& text);

}  // namespace wendra
