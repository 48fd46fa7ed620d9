/*
 * Builds the Error values every subsystem throws, fixing each domain's code and rendering text,
 * and turns whatever exception is in flight into an Error for uniform reporting. The factories
 * compose description and rendering through quotedForRendering; handedOver and
 * currentExceptionAsError are the release and acquire halves of a ThreadSanitizer pairing for
 * foreign exceptions, while Error's accessors acquire for Errors.
 */
#include "core/error.h"

#include <system_error>
#include <utility>

namespace wendra {

Error::Error(std::string domain, long long code, std::string description, std::string rendering)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)), rendering_(std::move(rendering)) {}

SpeechError::SpeechError(const std::string& message)
    : Error("App.SpeechError", 1, message, "SpeechError(message: " + quotedForRendering(message) + ")") {}

std::string errorReport(const Error& error) {
  return error.domain() + " " + std::to_string(error.code()) + "\n" + error.description() + "\n\n" + error.rendering();
}

Error currentExceptionAsError() {
  try {
    // Rethrows the exception being handled so the catch clauses below sort it by type; Error is
    // caught before std::exception because it derives from it, and swapping them would report
    // every Error as unexpected.
    throw;
  } catch (const Error& error) {
    // The copy starts with the HandOver member, whose copy constructor declares the acquire before
    // the fields are read.
    return error;
  } catch (const std::exception& exception) {
#ifdef WENDRA_TSAN
    __tsan_acquire(const_cast<std::exception*>(&exception));  // released by handedOver()
#endif
    return Error("App.UnexpectedError", 1, exception.what(),
                 "UnexpectedError(" + quotedForRendering(exception.what()) + ")");
  } catch (...) {
    return Error("App.UnexpectedError", 1, "An unknown error occurred.", "UnexpectedError()");
  }
}

std::exception_ptr handedOver(std::exception_ptr exception) {
#ifdef WENDRA_TSAN
  // The same object the reader will catch: rethrow_exception throws the stored one, not a copy.
  try {
    // Rethrowing only serves to find the stored object's type; nothing escapes, since every type
    // is caught, and the same pointer is returned.
    std::rethrow_exception(exception);
  } catch (const Error& error) {
    error.markHandedOver();
  } catch (const std::exception& foreign) {
    __tsan_release(const_cast<std::exception*>(&foreign));  // acquired by currentExceptionAsError()
  } catch (...) {
  }
#endif
  return exception;
}

std::string quotedForRendering(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Each quote or backslash gets a backslash before it: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

const char* synthesisCaseName(SynthesisErrorCode code) {
  switch (code) {
    case SynthesisErrorCode::invalidLanguage: return "invalidLanguage";
    case SynthesisErrorCode::invalidDuration: return "invalidDuration";
    case SynthesisErrorCode::shortModelOutput: return "shortModelOutput";
    case SynthesisErrorCode::invalidStyle: return "invalidStyle";
    case SynthesisErrorCode::wavLimits: return "wavLimits";
    case SynthesisErrorCode::invalidArgument: return "invalidArgument";
    case SynthesisErrorCode::audioTooLong: return "audioTooLong";
    case SynthesisErrorCode::stopped: return "stopped";
  }
  // Reached only for a value outside the enumerators, such as a code cast from another integer.
  return "unknown";
}

const char* decodingCaseName(DecodingErrorCode code) {
  switch (code) {
    case DecodingErrorCode::dataCorrupted: return "dataCorrupted";
    case DecodingErrorCode::keyNotFound: return "keyNotFound";
    case DecodingErrorCode::typeMismatch: return "typeMismatch";
  }
  return "unknown";
}

}  // namespace

Error synthesisError(SynthesisErrorCode code, const std::string& description) {
  return Error("App.SynthesisError", static_cast<long long>(code), description,
               std::string("SynthesisError.") + synthesisCaseName(code) + "(" + quotedForRendering(description) + ")");
}

Error decodingError(DecodingErrorCode code, const std::string& path, const std::string& description) {
  std::string full = "The file \"" + path + "\" could not be read: " + description;
  return Error("App.DecodingError", static_cast<long long>(code), full,
               std::string("DecodingError.") + decodingCaseName(code) + "(path: " + quotedForRendering(path) + ", " +
                   quotedForRendering(description) + ")");
}

Error posixError(int errorNumber, const std::string& path) {
  // The standard library's text for the errno value, followed by the path, forms the description.
  std::string reason = std::generic_category().message(errorNumber);
  return Error("POSIX", errorNumber, reason + ": " + path,
               "POSIXError(code: " + std::to_string(errorNumber) + ", path: " + quotedForRendering(path) + ")");
}

}  // namespace wendra
