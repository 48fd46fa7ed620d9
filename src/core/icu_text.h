#pragma once
// Small ICU helpers shared by the text normalizer and the chunker: UTF-8 <-> UTF-16 conversion,
// the two white-space classes both of them trim by, ranges into UTF-16 text, and compiling the
// fixed regular expressions. Internal to the synthesis library (callers never see ICU types).
// Stateless; any thread.

#include <cstdint>
#include <memory>
#include <string>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace wendra {

// UTF-8 to UTF-16. Malformed byte sequences become U+FFFD, so every input is accepted.
icu::UnicodeString toUnicodeString(const std::string& utf8);
std::string toUtf8String(const icu::UnicodeString& text);

// Space separators (general category Zs) and the tab: what separates words.
bool isSpaceOrTab(UChar32 c);
// Space separators, tab, U+000A to U+000D and U+0085: "white space and line breaks".
bool isSpaceOrLineBreak(UChar32 c);

// A half-open range [begin, end) of UTF-16 code units in some UnicodeString.
struct TextRange {
  std::int32_t begin = 0;
  std::int32_t end = 0;
  std::int32_t length() const { return end - begin; }
  bool empty() const { return end <= begin; }
};

// `range` of `text` without the code points at either end for which `trims` holds.
TextRange trimRange(const icu::UnicodeString& text, TextRange range, bool (*trims)(UChar32));

// Throws an Error of domain "ICU" naming `what` when an ICU call failed. Only resource exhaustion can
// make our fixed patterns and normalizer fail, so this is not part of any documented error set.
void throwIfIcuFailed(UErrorCode status, const char* what);

// Compiles one of the program's own fixed patterns (ICU syntax, given in UTF-8).
std::unique_ptr<icu::RegexPattern> compileIcuPattern(const char* utf8Pattern);

// A matcher for `pattern` over `input`; `input` must outlive it. Matchers are not thread-safe,
// so each call makes its own from the shared, immutable pattern.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input);

}  // namespace wendra
