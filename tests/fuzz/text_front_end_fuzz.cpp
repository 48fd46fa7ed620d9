// The text front end on arbitrary bytes: normalization for every accepted language, the character
// encoding of the normalized text, sentence splitting and chunking at any chunk limit.
// Input: byte 0 picks the language, byte 1 the chunk limit (0 means the default), the rest is the
// text. Beyond crashes and sanitizer reports it checks what callers rely on: nothing but the
// documented Errors is thrown, the encoding's sizes agree, sentences put back together give the
// text, and chunking loses or reorders no character but white space and the commas it cuts at.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/chunker.h"
#include "core/text_normalizer.h"
#include "fuzz_support.h"
#include "synthesis/unicode_processor.h"

namespace {

using namespace wendra;

// A character table that maps the first scalars to themselves, so both table hits and the
// "beyond the table" id (-1) occur.
const UnicodeProcessor& processor() {
  static const UnicodeProcessor instance = [] {
    std::string table = "[";
    for (int scalar = 0; scalar < 0x3000; ++scalar) table += (scalar == 0 ? "" : ",") + std::to_string(scalar);
    table += "]";
    return UnicodeProcessor(fuzz::writeScratchFile("unicode_indexer.json", table));
  }();
  return instance;
}

// The text without white space (Unicode White_Space) and commas, as UTF-16: what chunking must
// keep, in order. A cut at a comma drops that comma, and cuts drop the white space around them.
icu::UnicodeString keptCharacters(const std::string& text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    const UChar32 c = unicode.char32At(i);
    if (!u_isUWhiteSpace(c) && c != ',') kept.append(c);
  }
  return kept;
}

void checkEncoding(const std::string& text, const std::string& lang) {
  const TextEncoding encoding = processor().call({text}, {lang});
  if (encoding.batch != 1) fuzz::fail("encoding batch is not 1");
  if (encoding.textIds.size() != static_cast<std::size_t>(encoding.batch * encoding.length)) {
    fuzz::fail("text ids do not fill batch x length");
  }
  if (encoding.textMask.values.size() != encoding.textIds.size()) fuzz::fail("mask and ids differ in size");
  for (float value : encoding.textMask.values) {
    if (value != 0.0f && value != 1.0f) fuzz::fail("mask value other than 0 and 1");
  }
}

void checkChunks(const std::string& text, std::int64_t maxLen) {
  std::string joined;
  for (const std::string& sentence : splitSentences(text)) joined += sentence;
  const bool wellFormed = fuzz::isWellFormedUtf8(text);
  if (wellFormed && joined != text) fuzz::fail("sentences do not add up to the text");

  const std::vector<std::string> chunks = chunkText(text, maxLen);
  if (chunks.empty()) fuzz::fail("no chunks");
  std::string all;
  for (const std::string& chunk : chunks) {
    if (!fuzz::isWellFormedUtf8(chunk)) fuzz::fail("a chunk is not UTF-8");
    all += chunk;
  }
  if (wellFormed && keptCharacters(all) != keptCharacters(text)) {
    fuzz::fail("chunks lose, add or reorder characters");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::vector<std::string>& languages = acceptedLanguages();
  const std::string& lang = languages[data[0] % languages.size()];
  const std::int64_t maxLen = data[1];
  const std::string text(fuzz::asText(data + 2, size - 2));

  const std::string normalized = preprocessText(text, lang);
  if (!fuzz::isWellFormedUtf8(normalized)) fuzz::fail("normalized text is not UTF-8");
  if (!normalized.starts_with("<" + lang + ">") || !normalized.ends_with("</" + lang + ">")) {
    fuzz::fail("normalized text lacks its language tags");
  }
  checkEncoding(text, lang);
  checkChunks(text, maxLen);
  return 0;
}
