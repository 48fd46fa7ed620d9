#pragma once
// The module's configuration file, the one speech-dispatcher names when it starts the module
// (modules/wendra.conf in its configuration folders). DotConf-style lines, "Name value", with
// '#' comments and optional double quotes around a value:
//
//   WendraModelsDirectory "/path/to/models"   # instead of the downloaded models (onnx/, voice_styles/)
//   WendraDefaultLanguage "en"                # when a client sets no language
//   WendraSteps 8                             # denoising steps: quality against time, as the window's
//   WendraCacheEntries 256                    # short messages kept synthesized
//
// A missing or unreadable file means every default; unknown names and bad values are reported on
// standard error and ignored. Plain values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendra::speechd {

struct ModuleConfig {
  std::optional<std::string> modelsDir;  // unset: the model store's folder, with its completeness rules
  std::string defaultLanguage = "en";
  std::int64_t steps = 8;
  std::size_t cacheEntries = 256;
};

// Reads `path`; `warnings` receives one line per ignored setting.
ModuleConfig loadModuleConfig(const std::string& path, std::vector<std::string>& warnings);

}  // namespace wendra::speechd
