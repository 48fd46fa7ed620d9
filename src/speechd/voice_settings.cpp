/*
 * Turns speech-dispatcher SET parameters into the language, voice, speed and gain used for
 * synthesis, and builds the voice list from the catalog's languages and voices.
 * VoiceSettings::apply checks each parameter and stores it. language() and voice() then combine
 * the stored values: a known synthesis_voice wins over the voice type, and over the set language
 * when it carries one. keyText and charText turn KEY and CHAR messages into words, the latter
 * through ICU character names.
 */
#include "speechd/voice_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/catalog.h"

namespace wendra::speechd {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<int> parseInt(const std::string& value) {
  int number = 0;
  const char* end = value.data() + value.size();
  // from_chars must consume the whole string, so "50x", " 50" and "+50" all fail, and an
  // out-of-range number gives an error code instead of a wrapped value.
  auto [ptr, ec] = std::from_chars(value.data(), end, number);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return number;
}

bool isCatalogLanguage(const std::string& code) {
  const auto& languages = Catalog::languages();
  return std::any_of(languages.begin(), languages.end(), [&](const LanguageOption& l) { return l.code == code; });
}

std::optional<std::string> voiceIdFor(const std::string& text) {
  for (const VoiceOption& voice : Catalog::voices()) {
    // An id must match exactly and a display name only case-insensitively, so "F1" and "female 1"
    // both pick the first catalog voice that fits.
    if (text == voice.id || lower(text) == lower(voice.name)) return voice.id;
  }
  return std::nullopt;
}

}  // namespace

double speedForRate(int rate) {
  rate = std::clamp(rate, -100, 100);
  // Worked: rate -40 gives 1.05 - 0.14 = 0.91 and rate 20 gives 1.05 + 0.09 = 1.14; a rate outside
  // -100…100 is clamped first.
  return rate < 0 ? 1.05 + 0.0035 * rate : 1.05 + 0.0045 * rate;
}

float gainForVolume(int volume) { return static_cast<float>(std::clamp(volume, -100, 100) + 100) / 200.0f; }

const std::vector<ListedVoice>& listedVoices() {
  static const std::vector<ListedVoice> list = [] {
    std::vector<ListedVoice> out;
    for (const LanguageOption& language : Catalog::languages()) {
      if (language.code == "na") continue;  // the automatic mode is no language a client can ask for
      for (const VoiceOption& voice : Catalog::voices()) {
        out.push_back({voice.name + " (" + language.name + ")", language.code, voice.id});
      }
    }
    return out;
  }();
  return list;
}

VoiceSettings::VoiceSettings(std::string defaultLanguage) : defaultLanguage_(std::move(defaultLanguage)) {}

bool VoiceSettings::apply(const std::string& name, const std::string& value) {
  if (name == "rate" || name == "volume") {
    const std::optional<int> number = parseInt(value);
    if (!number || *number < -100 || *number > 100) return false;
    (name == "rate" ? rate_ : volume_) = *number;
    return true;
  }
  if (name == "language") {
    const std::string tag = lower(value);
    if (tag == "null" || tag == "c" || tag.empty()) {
      language_.clear();
      return true;
    }
    // Cuts at the first '-', '_' or '.', so "pt_BR.UTF-8" gives "pt"; a tag with none of them is
    // used whole.
    const std::string primary = tag.substr(0, tag.find_first_of("-_."));
    language_ = isCatalogLanguage(primary) && primary != "na" ? primary : "na";
    return true;
  }
  if (name == "voice") {
    const std::string type = lower(value);
    if (type == "null") return true;
    if (type == "child_female") {
      voiceType_ = "F5";
    } else if (type == "child_male") {
      voiceType_ = "M5";
    } else if ((type.rfind("female", 0) == 0 || type.rfind("male", 0) == 0) && type.size() >= 5) {
      const bool female = type[0] == 'f';
      // Worked: "female3" parses "3" and gives F3, and "male12" is capped to M5. "male" alone
      // fails the size check and "female" alone fails to parse, so both are rejected.
      const std::optional<int> n = parseInt(type.substr(female ? 6 : 4));
      if (!n || *n < 1) return false;
      voiceType_ = std::string(female ? "F" : "M") + std::to_string(std::min(*n, 5));
    } else {
      return false;
    }
    return true;
  }
  if (name == "synthesis_voice") {
    // Cleared first, so any new synthesis_voice, even an unknown one, drops the earlier choice and
    // lets the voice type apply again.
    synthesisVoice_.reset();
    if (value == "NULL" || value.empty()) return true;
    for (const ListedVoice& listed : listedVoices()) {
      if (listed.name == value) {
        synthesisVoice_ = listed;
        return true;
      }
    }
    // A bare voice carries an empty language, so language() still falls back to the set language.
    if (std::optional<std::string> id = voiceIdFor(value)) synthesisVoice_ = ListedVoice{value, "", *id};
    return true;  // an unknown name is no error: the language and voice type still apply
  }
  return true;  // pitch, punctuation and the rest: accepted, no effect
}

std::string VoiceSettings::language() const {
  if (synthesisVoice_ && !synthesisVoice_->language.empty()) return synthesisVoice_->language;
  return language_.empty() ? defaultLanguage_ : language_;
}

std::string VoiceSettings::voice() const { return synthesisVoice_ ? synthesisVoice_->variant : voiceType_; }

std::string keyText(const std::string& key) {
  if (key.size() <= 1) return key;
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    // A lone '_' or '-' between words separates them; one at either end is the key itself.
    const bool separator = (c == '_' || c == '-') && i > 0 && i + 1 < key.size();
    out.push_back(separator ? ' ' : c);
  }
  return out;
}

std::string charText(const std::string& character) {
  UChar32 cp = 0;
  int32_t offset = 0;
  // U8_NEXT reads only the first character and sets cp negative for an ill-formed sequence; in
  // that case the input comes back unchanged.
  U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, static_cast<int32_t>(character.size()), cp);
  if (cp < 0 || u_isalnum(cp)) return character;
  // "LEFT PARENTHESIS" → "left parenthesis"; a character without a name stays itself.
  char name[128];
  UErrorCode status = U_ZERO_ERROR;
  // If a name does not fit the 128-byte buffer, ICU reports a failure status and the character is
  // returned as written.
  const int32_t length = u_charName(cp, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  if (U_FAILURE(status) || length <= 0) return character;
  return lower(std::string(name, static_cast<std::size_t>(length)));
}

}  // namespace wendra::speechd
