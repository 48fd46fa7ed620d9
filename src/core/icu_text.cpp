/*
 * Converts between UTF-8 and ICU's UTF-16 strings, tests the two white-space classes, trims text
 * ranges by whole code points, and turns failed ICU calls into "ICU" Errors. The pattern and
 * matcher helpers each check the ICU status through throwIfIcuFailed before handing back
 * ownership.
 */
#include "core/icu_text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "core/error.h"

namespace wendra {

icu::UnicodeString toUnicodeString(const std::string& utf8) { return icu::UnicodeString::fromUTF8(utf8); }

std::string toUtf8String(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The tab is a control character rather than a space separator (Zs), so it needs its own test.
bool isSpaceOrTab(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// Adds line feed, vertical tab, form feed and carriage return (0x0A to 0x0D) and next line (0x85)
// to isSpaceOrTab.
bool isSpaceOrLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || isSpaceOrTab(c); }

// Steps by code point, so a surrogate pair is tested and dropped as one unit; for example, " ab "
// over [0, 4) becomes [1, 3), and an all-space range ends empty.
TextRange trimRange(const icu::UnicodeString& text, TextRange range, bool (*trims)(UChar32)) {
  const char16_t* units = text.getBuffer();
  std::int32_t begin = range.begin;
  std::int32_t end = range.end;
  while (begin < end) {
    std::int32_t next = begin;
    UChar32 c;
    U16_NEXT(units, next, end, c);
    if (!trims(c)) break;
    begin = next;
  }
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    // Passing `begin` as the lower bound keeps the backward scan from crossing into what the
    // forward scan kept.
    U16_PREV(units, begin, previous, c);
    if (!trims(c)) break;
    end = previous;
  }
  return {begin, end};
}

void throwIfIcuFailed(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) {
    std::string description = std::string(what) + " failed: " + u_errorName(status);
    throw Error(
        "ICU", static_cast<long long>(status), description,
        "UErrorCode(" + std::to_string(static_cast<int>(status)) + ", " + quotedForRendering(description) + ")");
  }
}

std::unique_ptr<icu::RegexPattern> compileIcuPattern(const char* utf8Pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(utf8Pattern), 0, parseError, status));
  // On failure this throws, and the unique_ptr frees anything compile returned.
  throwIfIcuFailed(status, "Compiling a regular expression");
  return pattern;
}

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  throwIfIcuFailed(status, "Creating a regular-expression matcher");
  return matcher;
}

}  // namespace wendra
