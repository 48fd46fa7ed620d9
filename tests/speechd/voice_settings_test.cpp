/*
 * Checks the settings layer that turns speech-dispatcher SET lines into what the engine needs. It
 * covers how rate and volume map to speed and gain, and how language, voice type and
 * synthesis_voice lines combine into a language code and voice id. It also covers how refused
 * values leave earlier ones untouched, and how KEY and CHAR names become words. Each case builds a
 * fresh VoiceSettings, so nothing carries over between cases.
 */
#include "speechd/voice_settings.h"

#include <gtest/gtest.h>

namespace wendra::speechd {
namespace {

TEST(VoiceSettingsTest, RateAndVolumeFollowTheDocumentedCurves) {
  // Speed is linear on each side of zero: -100 to 0 spans 0.7 to 1.05, so -50 gives 0.875, and 0
  // to 100 spans 1.05 to 1.5, so 50 gives 1.275. Values beyond ±100 are clamped here, though apply
  // refuses them.
  for (const auto& [rate, speed] : std::vector<std::pair<int, double>>{
           {-100, 0.7}, {-50, 0.875}, {0, 1.05}, {50, 1.275}, {100, 1.5}, {-1000, 0.7}, {1000, 1.5}}) {
    EXPECT_NEAR(speedForRate(rate), speed, 1e-9) << rate;
  }
  // Gain is (volume + 100) / 200: -100 is silent, 0 halves the samples, and 100 leaves them as
  // they are.
  for (const auto& [volume, gain] :
       std::vector<std::pair<int, float>>{{-100, 0.0f}, {0, 0.5f}, {100, 1.0f}, {50, 0.75f}}) {
    EXPECT_FLOAT_EQ(gainForVolume(volume), gain) << volume;
  }
}

TEST(VoiceSettingsTest, SetLinesPickLanguageAndVoice) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> lines;
    std::string language, voice;
  };
  // The expected results show the rules: a region suffix is dropped and case ignored, c and NULL
  // restore English, and female9 and the child voices map to the fifth voice. A synthesis_voice
  // naming a listed voice by display name or id overrides the voice type, and a display name also
  // sets the language; an unknown name, or a later NULL, falls back.
  const std::vector<Case> cases = {
      {{}, "en", "M1"},
      {{{"language", "pt-BR"}, {"voice", "female2"}}, "pt", "F2"},
      {{{"language", "DE"}, {"voice", "MALE3"}}, "de", "M3"},
      {{{"language", "xx"}}, "na", "M1"},  // outside the catalog: the models' automatic mode
      {{{"language", "na"}}, "na", "M1"},
      {{{"language", "fr"}, {"language", "c"}}, "en", "M1"},
      {{{"language", "fr"}, {"language", "NULL"}}, "en", "M1"},
      {{{"voice", "female9"}}, "en", "F5"},
      {{{"voice", "child_female"}}, "en", "F5"},
      {{{"voice", "child_male"}}, "en", "M5"},
      {{{"language", "en"}, {"synthesis_voice", "Female 4 (German)"}}, "de", "F4"},
      {{{"language", "it"}, {"voice", "male2"}, {"synthesis_voice", "F3"}}, "it", "F3"},
      {{{"language", "it"}, {"synthesis_voice", "female 3"}}, "it", "F3"},
      {{{"language", "it"}, {"voice", "male2"}, {"synthesis_voice", "bleaaaarg"}}, "it", "M2"},
      {{{"synthesis_voice", "Female 4 (German)"}, {"synthesis_voice", "NULL"}}, "en", "M1"},
  };
  for (const Case& c : cases) {
    VoiceSettings settings;
    // Collects the applied lines only to label a failing case.
    std::string lines;
    for (const auto& [name, value] : c.lines) {
      EXPECT_TRUE(settings.apply(name, value)) << name << "=" << value;
      lines += name + "=" + value + " ";
    }
    EXPECT_EQ(settings.language(), c.language) << lines;
    EXPECT_EQ(settings.voice(), c.voice) << lines;
  }
}

TEST(VoiceSettingsTest, RefusedValuesLeaveTheEarlierOnes) {
  // The constructor argument sets the starting language, which the refused lines below must not
  // change.
  VoiceSettings settings("fr");
  ASSERT_TRUE(settings.apply("rate", "40"));
  ASSERT_TRUE(settings.apply("voice", "female1"));
  // Refusals cover out-of-range rates, a letter O in place of a zero, an empty value, a
  // non-numeric volume, unknown voice types, and voice numbers that are zero or not a digit.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{{"rate", "101"},
                                                                                    {"rate", "-101"},
                                                                                    {"rate", "4O"},
                                                                                    {"rate", ""},
                                                                                    {"volume", "loud"},
                                                                                    {"voice", "robot"},
                                                                                    {"voice", "male0"},
                                                                                    {"voice", "femalex"}}) {
    EXPECT_FALSE(settings.apply(name, value)) << name << "=" << value;
  }
  EXPECT_EQ(settings.rate(), 40);
  // Volume was never set, so gain is still its default of 1.0, the value volume 100 gives.
  EXPECT_FLOAT_EQ(settings.gain(), 1.0f);
  EXPECT_EQ(settings.voice(), "F1");
  EXPECT_EQ(settings.language(), "fr");
  // Parameters the module has no use for are accepted with any value.
  EXPECT_TRUE(settings.apply("pitch", "anything"));
  EXPECT_TRUE(settings.apply("punctuation_mode", "all"));
}

TEST(VoiceSettingsTest, KeysAndCharactersBecomeWords) {
  // Underscores and hyphens between words become spaces, while a lone underscore and names without
  // separators pass through unchanged.
  for (const auto& [key, words] :
       std::vector<std::pair<std::string, std::string>>{{"a", "a"},
                                                        {"_", "_"},
                                                        {"shift_a", "shift a"},
                                                        {"control_alt_delete", "control alt delete"},
                                                        {"kp-enter", "kp enter"},
                                                        {"double-quote", "double quote"},
                                                        {"underscore", "underscore"},
                                                        {"F11", "F11"}}) {
    EXPECT_EQ(keyText(key), words) << key;
  }
  // Letters and digits, including non-ASCII ones and an invalid byte, pass through; punctuation,
  // space and symbols are spoken by name; empty input gives empty output.
  for (const auto& [character, words] : std::vector<std::pair<std::string, std::string>>{{"a", "a"},
                                                                                         {"Ä", "Ä"},
                                                                                         {"7", "7"},
                                                                                         {" ", "space"},
                                                                                         {",", "comma"},
                                                                                         {"(", "left parenthesis"},
                                                                                         {"€", "euro sign"},
                                                                                         {"", ""},
                                                                                         {"\xff", "\xff"}}) {
    EXPECT_EQ(charText(character), words) << character;
  }
}

}  // namespace
}  // namespace wendra::speechd
