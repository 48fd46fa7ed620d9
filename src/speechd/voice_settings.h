#pragma once
// What speech-dispatcher's SET parameters mean for Wendra's voices, and the voice list it shows.
//
// rate (-100 … 100) becomes the speaking speed on the window's range, 0.7 … 1.5, along two
// straight lines that meet at the window's default: speed = 1.05 + 0.0035·rate below 0 and
// 1.05 + 0.0045·rate above (so -100 → 0.7, 0 → 1.05, 50 → 1.275, 100 → 1.5).
// volume (-100 … 100) becomes an output gain, (volume + 100) / 200 (speech-dispatcher's default
// volume, 100, is full scale; 0 halves the amplitude; -100 is silence).
// language picks the catalog language of its primary subtag ("pt-BR" → "pt"); an unset language
// ("NULL", or "c" for the C locale) means the configured default, and a language outside the
// catalog means the models' automatic mode ("na").
// voice (the SSIP voice type) picks F1 … F5 for female1 … female5 and M1 … M5 for male1 … male5;
// child_female and child_male pick F5 and M5.
// synthesis_voice names one entry of the voice list ("Female 1 (English)"), or just a voice
// ("F1", "Female 1"); it wins over the voice type and, naming a language, over `language`. An
// unknown name is ignored, so the message is still spoken in the right language.
// pitch, pitch_range, punctuation_mode, spelling_mode, cap_let_recogn and anything else are
// accepted and have no effect.
//
// Plain values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendra::speechd {

double speedForRate(int rate);
float gainForVolume(int volume);

// One line of the voice list: speech-dispatcher shows name, language and variant.
struct ListedVoice {
  std::string name;      // "Female 1 (English)"
  std::string language;  // catalog code, "en"
  std::string variant;   // the voice id, "F1"
};
// The ten voices for each catalog language except the automatic one, in catalog order.
const std::vector<ListedVoice>& listedVoices();

class VoiceSettings {
 public:
  explicit VoiceSettings(std::string defaultLanguage = "en");

  // Applies one "name=value" line of SET. False when the value does not fit the parameter (the
  // earlier value stays); unknown parameters are accepted.
  bool apply(const std::string& name, const std::string& value);

  // What the next message is spoken with.
  std::string language() const;  // catalog code
  std::string voice() const;     // voice id, "F1" … "M5"
  double speed() const { return speedForRate(rate_); }
  int rate() const { return rate_; }
  float gain() const { return gainForVolume(volume_); }

 private:
  std::string defaultLanguage_;
  std::string language_;  // empty: the default
  std::string voiceType_ = "M1";
  std::optional<ListedVoice> synthesisVoice_;  // set by a known synthesis_voice
  int rate_ = 0;
  int volume_ = 100;
};

// The words spoken for a KEY message, from SSIP's key names: "shift_a" → "shift a",
// "kp-enter" → "kp enter", "double-quote" → "double quote"; a single character as itself.
std::string keyText(const std::string& key);

// The words spoken for a CHAR message: a letter or digit as itself, any other character by its
// Unicode name in lower case ("space", "comma", "left parenthesis"), which the models would
// otherwise drop or read as a pause.
std::string charText(const std::string& character);

}  // namespace wendra::speechd
