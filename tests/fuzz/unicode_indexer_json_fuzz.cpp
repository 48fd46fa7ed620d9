// The character table loader ("unicode_indexer.json") on arbitrary file contents: it throws the
// system's Error or yields a table that encodes text (ids from the table, -1 beyond it).

#include <algorithm>
#include <cstdint>

#include "core/error.h"
#include "fuzz_support.h"
#include "synthesis/unicode_processor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendra;
  const std::string path = fuzz::writeScratchFile("unicode_indexer.json", fuzz::asText(data, size));
  try {
    const UnicodeProcessor processor(path);
    const TextEncoding encoding = processor.call({"Hi, \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 42!"}, {"fr"});
    const auto& table = processor.indexer();
    for (std::int64_t id : encoding.textIds) {
      if (id != -1 && id != 0 && std::find(table.begin(), table.end(), id) == table.end()) {
        fuzz::fail("an id that is not in the table");
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
