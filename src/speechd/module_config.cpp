/*
 * Reads the module's configuration file line by line into a ModuleConfig that starts at its
 * defaults. A setting is kept only when its name is known and its value passes that setting's
 * check; otherwise one warning, prefixed with "path:line: ", is appended. A file that cannot be
 * opened gives the defaults and no warning, and a setting given twice keeps its last valid value.
 */
#include "speechd/module_config.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "core/catalog.h"

namespace wendra::speechd {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so "  WendraSteps 8\r" becomes
// "WendraSteps 8"; a line of blanks only becomes "".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole string must be a decimal integer within [low, high]; with 1 and 100, "8" passes, while
// "8x", "", "0" and "101" all fail.
std::optional<std::int64_t> parseCount(const std::string& value, std::int64_t low, std::int64_t high) {
  std::int64_t number = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || ptr != value.data() + value.size() || number < low || number > high) return std::nullopt;
  return number;
}

}  // namespace

ModuleConfig loadModuleConfig(const std::string& path, std::vector<std::string>& warnings) {
  ModuleConfig config;
  std::ifstream file(path);
  if (!file) return config;
  std::string line;
  int lineNumber = 0;
  while (std::getline(file, line)) {
    ++lineNumber;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find_first_of(" \t");
    const std::string name = line.substr(0, space);
    // The name ends at the first space or tab, and the trimmed rest is the value; a lone name gets
    // "". Quotes come off only in pairs, so a single '"' is kept as the value.
    std::string value = space == std::string::npos ? "" : trim(line.substr(space));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";

    if (name == "WendraModelsDirectory" && !value.empty()) {
      config.modelsDir = value;
    } else if (name == "WendraDefaultLanguage") {
      bool known = false;
      // The value must match a catalog language code exactly.
      for (const LanguageOption& language : Catalog::languages()) known = known || language.code == value;
      if (known) {
        config.defaultLanguage = value;
      } else {
        warnings.push_back(where + "unknown language \"" + value + "\"");
      }
    } else if (name == "WendraSteps") {
      if (auto steps = parseCount(value, 1, 100)) {
        config.steps = *steps;
      } else {
        warnings.push_back(where + "WendraSteps takes a number from 1 to 100");
      }
    } else if (name == "WendraCacheEntries") {
      if (auto entries = parseCount(value, 0, 100000)) {
        config.cacheEntries = static_cast<std::size_t>(*entries);
      } else {
        warnings.push_back(where + "WendraCacheEntries takes a number from 0 to 100000");
      }
    } else if (name != "Debug" && name != "DebugFile") {  // speech-dispatcher's own, for every module
      warnings.push_back(where + "unknown setting \"" + name + "\"");
    }
  }
  return config;
}

}  // namespace wendra::speechd
