#pragma once
// Errors of the download subsystem.
//   FetchError        "App.FetchError": http (code 0) and badSize (code 1)
//   CancellationError "App.CancellationError" 1: the transfer or the download task was cancelled
//   curlError()       "CURL" + CURLcode: transport errors (42, aborted by callback, is how a
//                     cancelled transfer ends)
// Plain values; any thread.

#include <cstdint>
#include <string>

#include "synthesis/error.h"

namespace wendra {

class FetchError : public Error {
 public:
  enum class Case { http = 0, badSize = 1 };

  // "The server answered with HTTP status " + status + "."
  static FetchError http(long status);
  // path + " has the wrong size (" + found + " bytes, expected " + expected + ")."
  static FetchError badSize(const std::string& path, std::int64_t found, std::int64_t expected);

  Case kind() const { return kind_; }
  long status() const { return status_; }  // http only

 private:
  FetchError(Case kind, long status, std::string description, std::string rendering);
  Case kind_;
  long status_;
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
