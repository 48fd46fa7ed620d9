#pragma once
// The one setting of the download: the base address of the model files (`modelBaseURL`), and the
// rules a base address must meet. A file's address is the base followed directly by its relative
// path, so a usable base ends in "/". Pure functions; any thread.

#include <optional>
#include <string>

#include "core/error.h"

namespace wendra {

// The built-in base address, used unless the environment overrides it.
inline constexpr const char* kDefaultModelBaseURL = "https://models.wendra-tts.org/v1/";

// The environment variable that overrides the built-in base address when it is set and not empty.
inline constexpr const char* kModelBaseURLVariable = "WENDRA_MODEL_BASE_URL";

// The configured base address: $WENDRA_MODEL_BASE_URL, else kDefaultModelBaseURL. Not checked.
std::string modelBaseURL();

// The two addresses the About section links to, set the same way: the model's page (with its
// license) on the model host, and the application's source repository.
inline constexpr const char* kDefaultModelPageURL = "https://models.wendra-tts.org/wendra-3";
inline constexpr const char* kModelPageURLVariable = "WENDRA_MODEL_PAGE_URL";
inline constexpr const char* kDefaultSourceRepositoryURL = "https://github.com/wendra-tts/wendra-tts";
inline constexpr const char* kSourceRepositoryURLVariable = "WENDRA_SOURCE_URL";
std::string modelPageURL();
std::string sourceRepositoryURL();

// Why `url` cannot serve as the base address, as one sentence for the user; nothing when it can.
// Allowed: https:// to any host, and http:// only to this computer (localhost, 127.x.x.x, [::1]),
// because the files are executed as models and must not be open to tampering on the way. A query
// or fragment is refused since file paths are appended to the base.
std::optional<std::string> baseUrlProblem(const std::string& url);

// Whether the download may follow a redirect to `url` (an absolute address). The rule of the base
// address holds for every hop: https to any host, plain http only to this computer. A query or
// fragment is fine here (hosts hand out signed addresses). The address is read with libcurl's own
// parser, so the host checked is the host it would contact.
bool redirectAllowed(const std::string& url);

// `url` ending in "/" (one is appended when missing). Throws settingsError() when
// baseUrlProblem(url) names a problem.
std::string checkedModelBaseURL(const std::string& url);

// "App.SettingsError" code 1: the base address is not allowed; `description` says why.
Error settingsError(const std::string& description);

}  // namespace wendra
