/*
 * Checks the fixed option lists the catalog exposes. The language list must hold exactly the codes
 * the text normalizer accepts, with Auto first, English at index 7 and Vietnamese last, and the
 * voices must run F1 to F5 and then M1 to M5. It also pins down how LanguageOption compares and
 * hashes: identity by code, equality by code and name.
 */
#include "core/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "core/text_normalizer.h"

namespace wendra {
namespace {

TEST(CatalogTest, LanguagesAreTheNormalizersCodesInPickerOrder) {
  const auto& languages = Catalog::languages();
  ASSERT_EQ(languages.size(), 32u);
  EXPECT_EQ(languages.front(), (LanguageOption{"na", "Auto"}));
  EXPECT_EQ(languages[7], (LanguageOption{"en", "English"}));
  EXPECT_EQ(languages.back(), (LanguageOption{"vi", "Vietnamese"}));
  // Both code lists go into ordered sets, so only membership is compared here; the size check
  // above covers the count of 32.
  std::set<std::string> catalogCodes, acceptedCodes(acceptedLanguages().begin(), acceptedLanguages().end());
  for (const auto& language : languages) catalogCodes.insert(language.code);
  EXPECT_EQ(catalogCodes, acceptedCodes);

  // Identity is the code alone; equality needs both fields.
  LanguageOption renamed{"na", "Automatic"};
  EXPECT_EQ(renamed.id(), languages.front().id());
  EXPECT_NE(renamed, languages.front());

  // Equal options hash alike, so they work as keys of unordered containers.
  std::unordered_set<LanguageOption> set(languages.begin(), languages.end());
  EXPECT_EQ(set.size(), 32u);
  EXPECT_EQ(set.count(LanguageOption{"en", "English"}), 1u);
  // renamed has the same id as Auto but another name, so equality-based lookup does not find it.
  EXPECT_EQ(set.count(renamed), 0u);
}

TEST(CatalogTest, TenVoicesFemaleThenMale) {
  const auto& voices = Catalog::voices();
  ASSERT_EQ(voices.size(), 10u);
  EXPECT_EQ(voices.front(), (VoiceOption{"F1", "Female 1"}));
  EXPECT_EQ(voices[4], (VoiceOption{"F5", "Female 5"}));
  EXPECT_EQ(voices[5], (VoiceOption{"M1", "Male 1"}));
  EXPECT_EQ(voices.back(), (VoiceOption{"M5", "Male 5"}));
}

}  // namespace
}  // namespace wendra
