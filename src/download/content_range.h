#pragma once
// Reads the Content-Range header of a 206 answer: which bytes of the file its body holds. A
// resumed download appends the body only when it starts exactly where the partial file ends, so
// the header is taken at its word only when it is well formed. Pure function; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace wendra {

struct ContentRange {
  std::int64_t first = 0;                      // offset of the body's first byte in the file
  std::int64_t last = 0;                       // offset of its last byte (inclusive)
  std::optional<std::int64_t> completeLength;  // the file's full length; nothing for "/*"
};

// "bytes FIRST-LAST/LENGTH" or "bytes FIRST-LAST/*" (unit in any case, blanks around the value
// ignored). Nothing for anything else: another unit, the "bytes */LENGTH" form of a 416 answer,
// LAST below FIRST, a LENGTH not above LAST, signs, blanks inside, or numbers beyond 64 bits.
std::optional<ContentRange> parseContentRange(std::string_view value);

}  // namespace wendra
