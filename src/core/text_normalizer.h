#pragma once
// Text normalization: the cleaning and language tagging every text goes through before the models
// see it (compatibility decomposition, emoji removal, plain-ASCII punctuation, a few expansions,
// tidy spacing, a closing punctuation mark, then "<code>text</code>").
// Pure functions without state; any thread may call them.

#include <string>
#include <vector>

namespace wendra {

// The 32 language codes the normalizer accepts, "en" first and "na" (the "Auto" entry) last.
const std::vector<std::string>& acceptedLanguages();

// The normalized `text` wrapped in the tags of `lang`, e.g. "Hello" -> "<en>Hello.</en>". A text with
// nothing speakable left gives the two tags alone ("<en></en>"). Malformed UTF-8 is read with
// U+FFFD in place of the bad bytes.
// Throws an "App.SynthesisError" invalidLanguage Error when `lang` is not an accepted code; that
// is a caller's mistake, since every caller takes codes from the catalog.
std::string preprocessText(const std::string& text, const std::string& lang);

}  // namespace wendra
