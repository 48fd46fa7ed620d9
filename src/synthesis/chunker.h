#pragma once
// Cuts a user's text into chunks the models can synthesize one at a time: at most `maxLen`
// user-perceived characters (extended grapheme clusters) each where the text allows it, cut
// between paragraphs first, then sentences, then at commas and last between words, never inside
// a word, and always in text order. Pure functions without state; any thread may call them.

#include <cstdint>
#include <string>
#include <vector>

namespace wendra {

// The sentences of `text` in order, each with its end mark ('.', '!' or '?') and the white space
// after it. A mark ends a sentence only when white space follows it and the sentence does not end
// in one of the listed abbreviations ("Dr.", "etc.", "e.g.", ...). A text without a sentence end
// comes back as itself, alone.
std::vector<std::string> splitSentences(const std::string& text);

// The chunks of `text`, trimmed, in text order; `maxLen` <= 0 means 300. Never empty: a text with
// nothing but white space gives one empty string. A paragraph that fits is one chunk; a word
// longer than `maxLen`, or a long run of a script without spaces, commas or ASCII sentence marks,
// stays whole and so makes a chunk longer than `maxLen`.
std::vector<std::string> chunkText(const std::string& text, std::int64_t maxLen);

}  // namespace wendra
