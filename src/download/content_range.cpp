/*
 * Parses a Content-Range header. The value is trimmed and the unit matched case-insensitively.
 * Small cursor helpers then consume FIRST, '-', LAST, '/' and either '*' or LENGTH, advancing the
 * string_view only on success. Any leftover text or inconsistent number yields nothing.
 */
#include "download/content_range.h"

#include <limits>

#include <strings.h>

namespace wendra {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Consumes the decimal digits at the front of `text`; nothing when there are none or the number
// does not fit in 63 bits.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
  std::size_t digits = 0;
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const int digit = text[digits] - '0';
    // Tests before multiplying: value*10+digit fits exactly when value is at most (kMax-digit)/10,
    // so the sum never overflows.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool take(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view value) {
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
  // Trailing CR and LF are also trimmed, since a raw header line still carries them.
  while (!value.empty() && (isBlank(value.back()) || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size() || ::strncasecmp(value.data(), kUnit.data(), kUnit.size()) != 0) {
    return std::nullopt;
  }
  value.remove_prefix(kUnit.size());

  ContentRange range;
  const auto first = takeNumber(value);
  if (!first || !take(value, '-')) return std::nullopt;
  const auto last = takeNumber(value);
  if (!last || !take(value, '/') || *last < *first) return std::nullopt;
  range.first = *first;
  range.last = *last;
  // The star must be the whole remainder; "*x" falls through and fails as a number.
  if (value == "*") return range;
  const auto complete = takeNumber(value);
  // "bytes 0-99/100" is accepted; "bytes 0-99/99" is refused because the length does not exceed
  // LAST.
  if (!complete || !value.empty() || *complete <= *last) return std::nullopt;
  range.completeLength = *complete;
  return range;
}

}  // namespace wendra
