#include "download/fetch_error.h"

#include <utility>

#include <curl/curl.h>

namespace wendra {

FetchError::FetchError(Case kind, long status, std::string description, std::string rendering)
    : Error("App.FetchError", static_cast<long long>(kind), std::move(description), std::move(rendering)),
      kind_(kind),
      status_(status) {}

FetchError FetchError::http(long status) {
  const std::string number = std::to_string(status);
  return FetchError(Case::http, status, "The server answered with HTTP status " + number + ".",
                    "FetchError.http(status: " + number + ")");
}

FetchError FetchError::badSize(const std::string& path, std::int64_t found, std::int64_t expected) {
  const std::string foundText = std::to_string(found);
  const std::string expectedText = std::to_string(expected);
  return FetchError(Case::badSize, 0,
                    path + " has the wrong size (" + foundText + " bytes, expected " + expectedText + ").",
                    "FetchError.badSize(path: " + quotedForRendering(path) + ", found: " + foundText +
                        ", expected: " + expectedText + ")");
}

CancellationError::CancellationError()
    : Error("App.CancellationError", 1, "The transfer was cancelled.", "CancellationError()") {}

Error curlError(int curlCode, const std::string& details) {
  std::string description = curl_easy_strerror(static_cast<CURLcode>(curlCode));
  if (!details.empty()) description += ": " + details;
  return Error("CURL", curlCode, description,
               "CURLError(code: " + std::to_string(curlCode) + ", description: " + quotedForRendering(description) +
                   ")");
}

bool isCancellation(const Error& error) {
  if (error.domain() == "App.CancellationError") return true;
  return error.domain() == "CURL" && error.code() == CURLE_ABORTED_BY_CALLBACK;
}

}  // namespace wendra
