// The Content-Range parser on arbitrary header values: it never throws, and what it accepts is a
// coherent range (first <= last < complete length) that reads the same once written out again.

#include <cstdint>
#include <string>

#include "download/content_range.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendra;
  const std::optional<ContentRange> range = parseContentRange(fuzz::asText(data, size));
  if (!range) return 0;
  if (range->first < 0 || range->last < range->first) fuzz::fail("an incoherent range");
  if (range->completeLength && *range->completeLength <= range->last) fuzz::fail("a range past the file's end");
  const std::string written = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                              (range->completeLength ? std::to_string(*range->completeLength) : std::string("*"));
  const std::optional<ContentRange> again = parseContentRange(written);
  if (!again || again->first != range->first || again->last != range->last ||
      again->completeLength != range->completeLength) {
    fuzz::fail("a range that does not read the same when written out again: " + written);
  }
  return 0;
}
