/*
 * Holds the fixed lists of language and voice choices, each built once on first call into a
 * function-local static and returned by reference, so every caller sees the same vector in the
 * same order.
 */
#include "core/catalog.h"

#include <utility>

namespace wendra::Catalog {

const std::vector<LanguageOption>& languages() {
  static const std::vector<LanguageOption> list{
      {"na", "Auto"},       {"ar", "Arabic"},     {"bg", "Bulgarian"},  {"hr", "Croatian"}, {"cs", "Czech"},
      {"da", "Danish"},     {"nl", "Dutch"},      {"en", "English"},    {"et", "Estonian"}, {"fi", "Finnish"},
      {"fr", "French"},     {"de", "German"},     {"el", "Greek"},      {"hi", "Hindi"},    {"hu", "Hungarian"},
      {"id", "Indonesian"}, {"it", "Italian"},    {"ja", "Japanese"},   {"ko", "Korean"},   {"lv", "Latvian"},
      {"lt", "Lithuanian"}, {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"}, {"ru", "Russian"},
      {"sk", "Slovak"},     {"sl", "Slovenian"},  {"es", "Spanish"},    {"sv", "Swedish"},  {"tr", "Turkish"},
      {"uk", "Ukrainian"},  {"vi", "Vietnamese"},
  };
  return list;
}

const std::vector<VoiceOption>& voices() {
  static const std::vector<VoiceOption> list = [] {
    std::vector<VoiceOption> made;
    for (const auto& [prefix, word] : {std::pair{"F", "Female "}, std::pair{"M", "Male "}}) {
      for (int number = 1; number <= 5; ++number) {
        // Each pass appends one entry: prefix "M" with number 2 gives id "M2" and name "Male 2";
        // the outer loop runs F before M, so the female voices come first.
        made.push_back({prefix + std::to_string(number), word + std::to_string(number)});
      }
    }
    return made;
  }();
  return list;
}

}  // namespace wendra::Catalog
