/*
 * Reads the download addresses from the environment, with built-in fallbacks, and judges addresses
 * in two ways. baseUrlProblem takes a base address apart by hand (scheme, authority, user part,
 * host, port) and returns a sentence for the user. redirectAllowed uses libcurl's URL parser and
 * checks only scheme and host. Both share one rule: https to any host, plain http only to
 * localhost, 127.x.x.x or [::1]. checkedModelBaseURL turns a problem into settingsError and
 * otherwise guarantees a trailing slash.
 */
#include "download/download_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <curl/curl.h>

namespace wendra {

namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool allDigits(std::string_view text) {
  // An empty string is not all digits, so an empty part or port fails here.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Four decimal parts of 0 to 255, the first 127: the whole IPv4 loopback network.
bool isIpv4Loopback(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The length limit of three comes before stoi, so stoi never sees a number too big for int.
    if (!allDigits(part) || part.size() > 3) return false;
    int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Expects a lowercased host; both callers lowercase first.
bool isLoopbackHost(const std::string& host) { return host == "localhost" || host == "[::1]" || isIpv4Loopback(host); }

bool isValidHost(std::string_view host) {
  // A bracketed literal may hold only hex digits, colons and dots.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) != 0 || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.'; });
}

}  // namespace

namespace {

std::string settingOr(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string modelBaseURL() { return settingOr(kModelBaseURLVariable, kDefaultModelBaseURL); }
std::string modelPageURL() { return settingOr(kModelPageURLVariable, kDefaultModelPageURL); }
std::string sourceRepositoryURL() { return settingOr(kSourceRepositoryURLVariable, kDefaultSourceRepositoryURL); }

std::optional<std::string> baseUrlProblem(const std::string& url) {
  const std::string quoted = "The model address \"" + url + "\" ";
  // Any byte at or below space, or DEL, is refused; bytes above 0x7f pass because they compare as
  // unsigned.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
    return quoted + "contains spaces or control characters.";
  }
  const std::size_t schemeEnd = url.find("://");
  // Without "://" the scheme is empty, and the next check refuses it.
  const std::string scheme =
      schemeEnd == std::string::npos ? "" : lowercase(std::string_view(url).substr(0, schemeEnd));
  if (scheme != "https" && scheme != "http") return quoted + "must start with https://.";
  if (url.find_first_of("?#") != std::string::npos) return quoted + "must not contain \"?\" or \"#\".";

  // Reached only when "://" was found, since a missing scheme has already returned.
  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find('/', authorityStart), url.size());
  std::string_view authority = std::string_view(url).substr(authorityStart, authorityEnd - authorityStart);
  // Drops everything up to the last '@', so user and password never count as the host.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // For a bracketed host, a port may follow only as "]:digits".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return quoted + "is not a valid web address.";
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return quoted + "is not a valid web address.";
    if (!rest.empty()) port = rest.substr(1);
  } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return quoted + "has no host name.";
  if (!isValidHost(host)) return quoted + "is not a valid web address.";
  // Five digits at most before stoi, then 65535 is the ceiling; "65536" is refused.
  if (!port.empty() && (!allDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)) {
    return quoted + "is not a valid web address.";
  }
  // Lowercased so that "LOCALHOST" counts as this computer.
  if (scheme == "http" && !isLoopbackHost(lowercase(host))) {
    return quoted + "must use https (plain http is allowed only to this computer).";
  }
  return std::nullopt;
}

bool redirectAllowed(const std::string& url) {
  struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
  };
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // An address libcurl cannot parse is refused.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* schemeText = nullptr;
  char* hostText = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &schemeText, 0);
  std::unique_ptr<char, TextDeleter> schemeOwner(schemeText);
  curl_url_get(parsed.get(), CURLUPART_HOST, &hostText, 0);
  std::unique_ptr<char, TextDeleter> hostOwner(hostText);
  // A part curl_url_get did not return stays null and becomes an empty string, which fails every
  // branch below.
  const std::string scheme = schemeText != nullptr ? lowercase(schemeText) : "";
  const std::string host = hostText != nullptr ? lowercase(hostText) : "";
  return (scheme == "https" && !host.empty()) || (scheme == "http" && isLoopbackHost(host));
}

std::string checkedModelBaseURL(const std::string& url) {
  if (std::optional<std::string> problem = baseUrlProblem(url)) throw settingsError(*problem);
  return url.ends_with('/') ? url : url + "/";
}

Error settingsError(const std::string& description) {
  return Error("App.SettingsError", 1, description,
               "SettingsError.invalidModelBaseURL(" + quotedForRendering(description) + ")");
}

}  // namespace wendra
