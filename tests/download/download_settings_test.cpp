// The base-address setting and its rules, and the byte-count formatting shared by the speed text
// and the download screen.

#include "download/download_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "download/byte_format.h"
#include "support/scoped_environment.h"

namespace wendra {
namespace {

using test::ScopedEnvironment;

// An unset variable and an empty one both fall back to kDefaultModelBaseURL, while a non-empty
// value is returned as it stands. Each ScopedEnvironment sits in its own block, so the variable is
// reset before the next case sets it.
TEST(ModelBaseURL, TheEnvironmentOverridesTheBuiltInAddressUnlessEmpty) {
  {
    ScopedEnvironment unset(kModelBaseURLVariable, std::nullopt);
    EXPECT_EQ(modelBaseURL(), kDefaultModelBaseURL);
    // The built-in address must pass the same check as a user-supplied one; otherwise the default
    // setting would be rejected at startup.
    EXPECT_EQ(baseUrlProblem(modelBaseURL()), std::nullopt);
  }
  {
    ScopedEnvironment empty(kModelBaseURLVariable, "");
    EXPECT_EQ(modelBaseURL(), kDefaultModelBaseURL);
  }
  // This one is not in a block, so it holds until the end of the test and restores the variable
  // when the test returns.
  ScopedEnvironment set(kModelBaseURLVariable, "http://127.0.0.1:8080/models");
  EXPECT_EQ(modelBaseURL(), "http://127.0.0.1:8080/models");
}

TEST(ModelBaseURL, OnlyHttpsOrHttpToThisComputerIsAllowed) {
  // Plain http gets the same sentence whether the host is a lookalike, an out-of-range octet or a
  // non-loopback IPv6 address, so the cases share one string.
  const std::string mustUseHttps = "must use https (plain http is allowed only to this computer).";
  struct Case {
    std::string url;
    std::optional<std::string> problem;  // the sentence after "The model address \"<url>\" "
  };
  const Case cases[] = {
      {"https://models.example.org/v1/", std::nullopt},
      {"HTTPS://Models.Example.org:8443/a/b", std::nullopt},
      {"https://user@example.org/", std::nullopt},
      {"http://127.0.0.1:8080/", std::nullopt},
      {"http://127.255.3.4/", std::nullopt},
      {"http://localhost/models/", std::nullopt},
      {"http://LOCALHOST:99", std::nullopt},
      {"http://[::1]:8080/", std::nullopt},
      {"http://example.org/", mustUseHttps},
      {"http://128.0.0.1/", mustUseHttps},
      {"http://127.0.0.1.example.org/", mustUseHttps},
      {"http://127.0.0.256/", mustUseHttps},
      {"http://[::2]/", mustUseHttps},
      {"http://localhost@example.org/", mustUseHttps},
      {"ftp://example.org/", "must start with https://."},
      {"file:///tmp/models/", "must start with https://."},
      {"models.example.org/v1/", "must start with https://."},
      {"", "must start with https://."},
      {"https:///v1/", "has no host name."},
      {"https://", "has no host name."},
      {"https://exa mple.org/", "contains spaces or control characters."},
      {"https://example.org/v1/?rev=2", "must not contain \"?\" or \"#\"."},
      {"https://example.org/#top", "must not contain \"?\" or \"#\"."},
      {"https://exa_mple.org/", "is not a valid web address."},
      {"https://example.org:port/", "is not a valid web address."},
      {"https://example.org:99999/", "is not a valid web address."},
      {"http://[::1/", "is not a valid web address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<std::string> expected;
    // Each expected problem is the fixed prefix with the URL quoted, followed by the case's
    // sentence. A nullopt problem stays nullopt.
    if (c.problem) expected = "The model address \"" + c.url + "\" " + *c.problem;
    EXPECT_EQ(baseUrlProblem(c.url), expected);
  }
}

// A redirect hop is read the way libcurl reads it: the host it would contact is the one checked.
TEST(ModelBaseURL, EveryRedirectHopObeysTheRuleOfTheBase) {
  const std::pair<const char*, bool> cases[] = {
      {"https://cdn.example.org/blob/abc?signature=x#y", true},
      {"HTTPS://CDN.example.org:8443/a", true},
      {"http://127.0.0.1:8080/model.onnx", true},
      {"http://localhost/m?x=1", true},
      {"http://[::1]:8080/m", true},
      {"http://2130706433/m", true},  // 127.0.0.1 written as one number: libcurl contacts 127.0.0.1
      {"http://192.0.2.1/m", false},
      {"http://example.org/m", false},
      {"http://127.0.0.1.example.org/m", false},
      {"http://127.0.0.1@example.org/m", false},
      {"http://localhost.:80/m", false},
      {"http://3232235777/m", false},  // 192.168.1.1 as one number
      {"ftp://127.0.0.1/m", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(redirectAllowed(url), allowed);
  }
}

TEST(ModelBaseURL, ACheckedBaseEndsInASlashAndABadOneIsASettingsError) {
  // A missing trailing slash is added, and an address that already has one comes back unchanged,
  // so the check can be applied twice safely.
  EXPECT_EQ(checkedModelBaseURL("https://example.org/v1"), "https://example.org/v1/");
  EXPECT_EQ(checkedModelBaseURL("https://example.org/v1/"), "https://example.org/v1/");
  // A rejected base throws an Error whose description is the same sentence baseUrlProblem returns,
  // under domain App.SettingsError and code 1.
  try {
    checkedModelBaseURL("http://example.org/v1");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.SettingsError");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.description(), "The model address \"http://example.org/v1\" " +
                                       std::string("must use https (plain http is allowed only to this computer)."));
  }
}

TEST(FormatByteCount, DecimalUnitsRoundedAtTheShownPrecision) {
  // Whole bytes below 1000 use "byte"/"bytes"; KB has no decimals, MB one and GB two, with no unit
  // above GB. A value moves up a unit when rounding would reach 1000. For example, 999500 would
  // round to 1000 KB, so it shows as 1.0 MB, and 999950000 would round to 1000.0 MB, so it shows
  // as 1.00 GB. Halves round away from zero: 1500 gives 2 KB and -1500 gives -2 KB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999499, "999 KB"},
      {999500, "1.0 MB"},
      {1234567, "1.2 MB"},
      {1250000, "1.3 MB"},
      {401281202, "401.3 MB"},
      {999949999, "999.9 MB"},
      {999950000, "1.00 GB"},
      {12345678901, "12.35 GB"},
      {4000000000000, "4000.00 GB"},
      {INT64_MAX, "9223372036.85 GB"},
      {-1500, "-2 KB"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(formatByteCount(bytes), text);
  }
}

}  // namespace
}  // namespace wendra
