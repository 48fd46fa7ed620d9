#pragma once
// Errors of the download subsystem.
//   FetchError        "App.FetchError": http (code 0), badSize (code 1), refusedRedirect (code 2)
//                     and badRange (code 3)
//   CancellationError "App.CancellationError" 1: the transfer or the download task was cancelled
//   curlError()       "CURL" + CURLcode: transport errors (42, aborted by callback, is how a
//                     cancelled transfer ends)
// Plain values; any thread.

#include <cstdint>
#include <string>

#include "core/error.h"

namespace wendra {

class FetchError : public Error {
 public:
  enum class Case { http = 0, badSize = 1, refusedRedirect = 2, badRange = 3 };

  // "The server answered with HTTP status " + status + "."
  static FetchError http(long status);
  // path + " has the wrong size (" + found + " bytes, expected " + expected + ")."
  static FetchError badSize(const std::string& path, std::int64_t found, std::int64_t expected);
  // A redirect to an address the files may not come from (plain http to another computer, or
  // not http at all); nothing was sent there.
  static FetchError refusedRedirect(const std::string& url);
  // A 206 answer whose body does not continue the partial file of `present` bytes; `contentRange`
  // is the header as received (empty when there was none).
  static FetchError badRange(const std::string& contentRange, std::int64_t present);

  Case kind() const {
    received();
    return kind_;
  }
  long status() const {  // http only
    received();
    return status_;
  }
  std::int64_t found() const {  // badSize only
    received();
    return found_;
  }
  std::int64_t expected() const {  // badSize only
    received();
    return expected_;
  }

 private:
  FetchError(Case kind, std::string description, std::string rendering);
  Case kind_;
  long status_ = 0;
  std::int64_t found_ = 0;
  std::int64_t expected_ = 0;
};

class CancellationError : public Error {
 public:
  CancellationError();
};

// A transport error from libcurl: code is the CURLcode, the description curl's text for it
// followed by the details of its error buffer when there are any.
Error curlError(int curlCode, const std::string& details);

// True for a CancellationError and for a transfer that ended because it was cancelled.
bool isCancellation(const Error& error);

}  // namespace wendra
