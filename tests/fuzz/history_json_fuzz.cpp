// The history file on arbitrary contents. Loading never throws (a bad file is an empty history),
// and whatever loads must survive the application's own save: encoding the list and loading it
// again gives the same list, so one restart never loses entries that the previous one showed.

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "model/history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendra;
  const std::string path = fuzz::writeScratchFile("history.json", fuzz::asText(data, size));
  const std::vector<HistoryItem> loaded = loadHistory(path);
  const std::string saved = encodeHistory(loaded);
  const std::vector<HistoryItem> reloaded = loadHistory(fuzz::writeScratchFile("history.json", saved));
  if (reloaded != loaded) fuzz::fail("the history changed across a save and a load:\n" + saved);
  return 0;
}
