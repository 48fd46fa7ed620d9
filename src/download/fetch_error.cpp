/*
 * Builds the download errors. Each FetchError factory composes a sentence for the user and a
 * rendering string of the form "FetchError.case(...)". The private constructor stores the Case
 * both as the Error code and in kind_. Status, found and expected are set after construction and
 * stay 0 for cases that do not use them. curlError wraps a libcurl code with curl's own text, and
 * isCancellation recognises both forms a cancellation takes.
 */
#include "download/fetch_error.h"

#include <utility>

#include <curl/curl.h>

namespace wendra {

FetchError::FetchError(Case kind, std::string description, std::string rendering)
    : Error("App.FetchError", static_cast<long long>(kind), std::move(description), std::move(rendering)),
      kind_(kind) {}

FetchError FetchError::http(long status) {
  const std::string number = std::to_string(status);
  FetchError error(Case::http, "The server answered with HTTP status " + number + ".",
                   "FetchError.http(status: " + number + ")");
  // Only this factory sets status_; other kinds report 0.
  error.status_ = status;
  return error;
}

FetchError FetchError::badSize(const std::string& path, std::int64_t found, std::int64_t expected) {
  const std::string foundText = std::to_string(found);
  const std::string expectedText = std::to_string(expected);
  FetchError error(Case::badSize,
                   path + " has the wrong size (" + foundText + " bytes, expected " + expectedText + ").",
                   "FetchError.badSize(path: " + quotedForRendering(path) + ", found: " + foundText +
                       ", expected: " + expectedText + ")");
  // found_ and expected_ are set only by badSize.
  error.found_ = found;
  error.expected_ = expected;
  return error;
}

FetchError FetchError::refusedRedirect(const std::string& url) {
  return FetchError(Case::refusedRedirect,
                    "The server redirected the download to \"" + url +
                        "\", which is refused: model files must come over https (plain http only from this "
                        "computer).",
                    "FetchError.refusedRedirect(url: " + quotedForRendering(url) + ")");
}

FetchError FetchError::badRange(const std::string& contentRange, std::int64_t present) {
  const std::string presentText = std::to_string(present);
  // An empty header reads as "no Content-Range" in the sentence, while the rendering still quotes
  // the empty string.
  const std::string header = contentRange.empty() ? "no Content-Range" : "Content-Range \"" + contentRange + "\"";
  return FetchError(
      Case::badRange,
      "The server sent a piece of the file that does not continue the download (" + header + " for the " + presentText +
          " bytes already here).",
      "FetchError.badRange(contentRange: " + quotedForRendering(contentRange) + ", present: " + presentText + ")");
}

CancellationError::CancellationError()
    : Error("App.CancellationError", 1, "The transfer was cancelled.", "CancellationError()") {}

Error curlError(int curlCode, const std::string& details) {
  std::string description = curl_easy_strerror(static_cast<CURLcode>(curlCode));
  // curl's text for the code comes first, then ": " and the error buffer's details when there are
  // any.
  if (!details.empty()) description += ": " + details;
  return Error(
      "CURL", curlCode, description,
      "CURLError(code: " + std::to_string(curlCode) + ", description: " + quotedForRendering(description) + ")");
}

bool isCancellation(const Error& error) {
  if (error.domain() == "App.CancellationError") return true;
  // A transfer ended by a callback's abort is counted as cancelled too.
  return error.domain() == "CURL" && error.code() == CURLE_ABORTED_BY_CALLBACK;
}

}  // namespace wendra
