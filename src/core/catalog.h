#pragma once
// The languages and voices the user can choose from, in picker order. Constant data; any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wendra {

struct LanguageOption {
  std::string code;  // handed to text normalization and the synthesizer
  std::string name;  // shown to the user
  const std::string& id() const { return code; }
  bool operator==(const LanguageOption&) const = default;
};

struct VoiceOption {
  std::string id;    // "F1" … "M5"; names the voice-style file
  std::string name;  // "Female 1" … "Male 5"
  bool operator==(const VoiceOption&) const = default;
};

namespace Catalog {
const std::vector<LanguageOption>& languages();  // 32 entries, "Auto" (code "na") first
const std::vector<VoiceOption>& voices();        // 10 entries, F1 … F5, M1 … M5
}  // namespace Catalog

}  // namespace wendra

// Hashing combines the code, then the name, matching equality.
template <>
struct std::hash<wendra::LanguageOption> {
  std::size_t operator()(const wendra::LanguageOption& option) const noexcept {
    const std::size_t code = std::hash<std::string>{}(option.code);
    return code ^ (std::hash<std::string>{}(option.name) + 0x9e3779b97f4a7c15ULL + (code << 6) + (code >> 2));
  }
};
