#pragma once
// Character encoding for the models: turns texts with their language codes into a padded matrix of
// 64-bit character ids and a float mask of the real positions, using the character table
// ("unicode_indexer.json") of the model files. All lengths are counts of Unicode scalar values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendra {

// `count` blocks of shape 1 x `maxLen`, flattened row-major (count x 1 x maxLen).
struct MaskBlocks {
  std::int64_t count = 0;
  std::int64_t maxLen = 0;
  std::vector<float> values;
};

// One block per length, in order: the first min(length, maxLen) elements 1.0, the rest 0.0.
// Without `maxLen` the largest length is used; no lengths give no blocks. Lengths and `maxLen`
// must not be negative (an "App.SynthesisError" invalidArgument Error otherwise). Pure; any thread.
MaskBlocks lengthToMask(const std::vector<std::int64_t>& lengths, std::optional<std::int64_t> maxLen = std::nullopt);

struct TextEncoding {
  std::int64_t batch = 0;             // B
  std::int64_t length = 0;            // L, the longest normalized text
  std::vector<std::int64_t> textIds;  // B x L row-major, padded with 0
  MaskBlocks textMask;                // B x 1 x L; only the mask tells padding from a real id 0
};

// The largest "unicode_indexer.json" read: the real one has about 280 kB.
inline constexpr std::uint64_t kMaxUnicodeIndexerFileBytes = 16 << 20;

// Owns the character table: element v is the id of the scalar with value v. Immutable after
// construction, so any thread may use one instance concurrently.
class UnicodeProcessor {
 public:
  // Reads the table from `unicodeIndexerPath`, a regular file of at most
  // kMaxUnicodeIndexerFileBytes. Throws a "POSIX" Error when the file cannot be read
  // and an "App.DecodingError" Error when it is not one JSON array of integers that fit int64.
  explicit UnicodeProcessor(const std::string& unicodeIndexerPath);

  // Normalizes text i with preprocessText(texts[i], langs[i]) and encodes its scalars: the table's
  // id, or -1 for a scalar beyond the end of the table. Throws what preprocessText throws, and an
  // "App.SynthesisError" invalidArgument Error when the two lists differ in length.
  TextEncoding call(const std::vector<std::string>& texts, const std::vector<std::string>& langs) const;

  const std::vector<std::int64_t>& indexer() const;

 private:
  std::vector<std::int64_t> indexer_;
};

}  // namespace wendra
