/*
 * Turns texts into model input: preprocessText normalizes each text, scalarsOf splits it into
 * Unicode scalar values, each scalar is looked up in the character table the constructor read, and
 * the rows are padded to the longest text. lengthToMask then builds the matching float mask from
 * the per-text scalar counts. The table is only read after construction, so call shares no mutable
 * state.
 */
#include "synthesis/unicode_processor.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "core/error.h"
#include "core/json_file.h"
#include "core/text_normalizer.h"

namespace wendra {

namespace {

// The scalar values of `utf8`. preprocessText only returns well-formed UTF-8, so U8_NEXT never
// reports a malformed sequence here; if it did, U+FFFD keeps the count honest.
std::vector<UChar32> scalarsOf(const std::string& utf8) {
  std::vector<UChar32> scalars;
  // Every scalar takes at least one byte, so the byte count bounds the result and the vector never
  // regrows; "né" has 3 bytes and gives 2 scalars.
  scalars.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  // U8_NEXT moves i past one sequence of 1 to 4 bytes, so the loop has no increment of its own.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    scalars.push_back(c < 0 ? 0xFFFD : c);
  }
  return scalars;
}

}  // namespace

MaskBlocks lengthToMask(const std::vector<std::int64_t>& lengths, std::optional<std::int64_t> maxLen) {
  // Both checks run before anything is allocated, so a bad length never reaches the width or fill
  // arithmetic.
  if (std::any_of(lengths.begin(), lengths.end(), [](std::int64_t n) { return n < 0; })) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "A mask length is negative.");
  }
  if (maxLen && *maxLen < 0) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "The mask width is negative.");
  }
  MaskBlocks mask;
  mask.count = static_cast<std::int64_t>(lengths.size());
  // With lengths {3, 5} and no maxLen the width is 5; with maxLen 4 the second row is capped at 4
  // ones.
  mask.maxLen = maxLen ? *maxLen : (lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end()));
  // Everything starts at 0.0, so each row only needs its leading ones written: lengths {3, 5} at
  // width 5 give 1 1 1 0 0 and 1 1 1 1 1.
  mask.values.assign(static_cast<std::size_t>(mask.count * mask.maxLen), 0.0f);
  for (std::size_t b = 0; b < lengths.size(); ++b) {
    auto row = mask.values.begin() + static_cast<std::ptrdiff_t>(b * static_cast<std::size_t>(mask.maxLen));
    // std::min caps a length above an explicit maxLen so the fill never spills into the next row.
    std::fill_n(row, std::min(lengths[b], mask.maxLen), 1.0f);
  }
  return mask;
}

UnicodeProcessor::UnicodeProcessor(const std::string& unicodeIndexerPath) {
  const nlohmann::json document = readJsonFile(unicodeIndexerPath, kMaxUnicodeIndexerFileBytes);
  const nlohmann::json& table = requireArray(document, "The top level", unicodeIndexerPath);
  indexer_.reserve(table.size());
  for (std::size_t v = 0; v < table.size(); ++v) {
    // Element v of the array becomes the id of scalar v, and each must fit int64.
    indexer_.push_back(requireInt64(table[v], "Element " + std::to_string(v), unicodeIndexerPath));
  }
}

TextEncoding UnicodeProcessor::call(const std::vector<std::string>& texts,
                                    const std::vector<std::string>& langs) const {
  // Checked before any normalization, so a mismatch costs no work.
  if (texts.size() != langs.size()) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "The text encoder got " + std::to_string(texts.size()) +
                                                                  " texts but " + std::to_string(langs.size()) +
                                                                  " language codes.");
  }
  std::vector<std::vector<UChar32>> rows;
  rows.reserve(texts.size());
  std::vector<std::int64_t> lengths;
  lengths.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rows.push_back(scalarsOf(preprocessText(texts[i], langs[i])));
    // Lengths count scalars of the normalized text, not bytes or characters of the input.
    lengths.push_back(static_cast<std::int64_t>(rows.back().size()));
  }

  TextEncoding encoding;
  encoding.batch = static_cast<std::int64_t>(texts.size());
  // With no texts the length is 0, textIds is empty and the mask has no blocks.
  encoding.length = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
  encoding.textIds.assign(static_cast<std::size_t>(encoding.batch * encoding.length), 0);
  const auto tableSize = indexer_.size();
  for (std::size_t b = 0; b < rows.size(); ++b) {
    std::int64_t* row = encoding.textIds.data() + b * static_cast<std::size_t>(encoding.length);
    for (std::size_t k = 0; k < rows[b].size(); ++k) {
      const auto v = static_cast<std::size_t>(rows[b][k]);
      // For 'A' (scalar 65) the id is indexer_[65] when the table has at least 66 entries,
      // otherwise -1; positions past the text's end keep the 0 from the assign above.
      row[k] = v < tableSize ? indexer_[v] : -1;
    }
  }
  // The mask is built from the same lengths and width, so its rows line up with the rows of
  // textIds.
  encoding.textMask = lengthToMask(lengths, encoding.length);
  return encoding;
}

const std::vector<std::int64_t>& UnicodeProcessor::indexer() const { return indexer_; }

}  // namespace wendra
