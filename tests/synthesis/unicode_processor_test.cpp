/*
 * Tests UnicodeProcessor, which loads a JSON array of int64 ids indexed by code point and turns a
 * batch of texts with language codes into a padded id matrix plus a float mask. The fixture writes
 * a 128-entry table to a temporary folder, and each test builds a processor from that path and
 * checks what call returns. The expected rows show each text normalized, given a trailing '.' when
 * it is not empty, wrapped in "<lang>" and "</lang>" tags, and mapped through the table. Scalars
 * past the table's end become -1. Rows are padded with 0 to the longest row, and lengthToMask
 * marks the real positions. Further tests cover a missing or malformed table file and bad
 * arguments.
 */
#include "synthesis/unicode_processor.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

using test::TempDir;

// A table for the code points 0..0x7F where each character's id is 1000 + its code point, except
// 'H', whose stored id is negative, and 'x', whose id is 0 like the padding.
class UnicodeProcessorTest : public ::testing::Test {
 protected:
  UnicodeProcessorTest() {
    std::string json = "[";
    for (int v = 0; v < 0x80; ++v) {
      std::int64_t id = 1000 + v;
      if (v == 'H') id = -7;
      if (v == 'x') id = 0;
      // The comma goes before every element except the first, so v = 0 gives "[1000" and v = 1
      // appends ",1001".
      json += (v ? "," : "") + std::to_string(id);
    }
    json += "]";
    // Every TEST_F reuses this path, and the file lasts as long as dir_.
    path_ = dir_.write("unicode_indexer.json", json);
  }

  // This matches the table for every character except 'H' and 'x', so tests write -7 and 0
  // literally for those two.
  static std::int64_t id(char c) { return 1000 + c; }
  static std::vector<std::int64_t> ids(const std::string& ascii) {
    std::vector<std::int64_t> out;
    for (char c : ascii) out.push_back(id(c));
    return out;
  }
  // textIds is row-major with width length, so row b covers elements b*length up to (b+1)*length;
  // with b = 1 and length 18 that is elements 18 to 35.
  static std::vector<std::int64_t> row(const TextEncoding& encoding, std::int64_t b) {
    auto begin = encoding.textIds.begin() + b * encoding.length;
    return {begin, begin + encoding.length};
  }
  // This strides by maxLen rather than length; the two are equal here, as the check on maxLen
  // against 18 shows.
  static std::vector<float> maskRow(const TextEncoding& encoding, std::int64_t b) {
    auto begin = encoding.textMask.values.begin() + b * encoding.textMask.maxLen;
    return {begin, begin + encoding.textMask.maxLen};
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(UnicodeProcessorTest, LoadsTheTableAsStored) {
  UnicodeProcessor processor(path_);
  ASSERT_EQ(processor.indexer().size(), 0x80u);
  EXPECT_EQ(processor.indexer()['a'], 1000 + 'a');
  EXPECT_EQ(processor.indexer()['H'], -7);
}

TEST_F(UnicodeProcessorTest, EncodesTheNormalizedTaggedText) {
  UnicodeProcessor processor(path_);
  TextEncoding encoding = processor.call({"ab"}, {"en"});
  EXPECT_EQ(encoding.batch, 1);
  // 12 is 4 for "<en>", 2 letters, 1 for the added '.', and 5 for "</en>".
  ASSERT_EQ(encoding.length, 12);  // "<en>ab.</en>"
  EXPECT_EQ(encoding.textIds, ids("<en>ab.</en>"));
  EXPECT_EQ(maskRow(encoding, 0), std::vector<float>(12, 1.0f));
}

TEST_F(UnicodeProcessorTest, StoredNegativeIdsPassAndScalarsBeyondTheTableGetMinusOne) {
  UnicodeProcessor processor(path_);
  // "é" decomposes to "e" + U+0301 (two scalars); U+1D11E is one scalar however it is stored.
  TextEncoding encoding = processor.call({"H\u00E9\U0001D11Ex"}, {"en"});
  std::vector<std::int64_t> expected = ids("<en>");
  // -7 is the stored id for 'H', passed through unchanged. U+0301 and U+1D11E lie past 0x7F, so
  // each gives -1. 'x' gives 0, the same value as padding. The total is 4 + 6 + 5 = 15.
  expected.insert(expected.end(), {-7, id('e'), -1, -1, 0, id('.')});
  std::vector<std::int64_t> closing = ids("</en>");
  expected.insert(expected.end(), closing.begin(), closing.end());
  EXPECT_EQ(encoding.textIds, expected);
  EXPECT_EQ(encoding.length, 15);
}

TEST_F(UnicodeProcessorTest, EmptyTextStillEncodesTheTags) {
  UnicodeProcessor processor(path_);
  TextEncoding encoding = processor.call({""}, {"en"});
  // 4 + 5 = 9: an empty text gets no '.', only the tags.
  EXPECT_EQ(encoding.length, 9);
  EXPECT_EQ(encoding.textIds, ids("<en></en>"));
}

TEST_F(UnicodeProcessorTest, PadsShorterRowsWithZeroAndMasksThem) {
  UnicodeProcessor processor(path_);
  // The longest row, "<en>Hi there.</en>", sets the width at 4 + 8 + 1 + 5 = 18. "<ko>a.</ko>"
  // holds 11 ids followed by 7 zeros.
  TextEncoding encoding = processor.call({"Hi there", "a", "ok"}, {"en", "ko", "na"});
  ASSERT_EQ(encoding.batch, 3);
  ASSERT_EQ(encoding.length, 18);  // "<en>Hi there.</en>"
  ASSERT_EQ(encoding.textIds.size(), 3u * 18u);
  EXPECT_EQ(encoding.textMask.count, 3);
  EXPECT_EQ(encoding.textMask.maxLen, 18);

  std::vector<std::int64_t> second = ids("<ko>a.</ko>");
  second.resize(18, 0);
  EXPECT_EQ(row(encoding, 1), second);
  std::vector<float> secondMask(18, 0.0f);
  std::fill_n(secondMask.begin(), 11, 1.0f);
  EXPECT_EQ(maskRow(encoding, 1), secondMask);
  EXPECT_EQ(maskRow(encoding, 0), std::vector<float>(18, 1.0f));
  // "<na>ok.</na>" is 12 long, so index 11 is its closing '>' and index 12 is the first padding,
  // which has mask 0.
  EXPECT_EQ(row(encoding, 2)[11], id('>'));
  EXPECT_EQ(row(encoding, 2)[12], 0);
  EXPECT_EQ(maskRow(encoding, 2)[11], 1.0f);
  EXPECT_EQ(maskRow(encoding, 2)[12], 0.0f);
}

TEST_F(UnicodeProcessorTest, EmptyBatchGivesEmptyTensors) {
  UnicodeProcessor processor(path_);
  TextEncoding encoding = processor.call({}, {});
  EXPECT_EQ(encoding.batch, 0);
  EXPECT_EQ(encoding.length, 0);
  EXPECT_TRUE(encoding.textIds.empty());
  EXPECT_EQ(encoding.textMask.count, 0);
  EXPECT_TRUE(encoding.textMask.values.empty());
}

// Two texts with one language give invalidArgument, while the unknown code "xx" gives
// invalidLanguage.
TEST_F(UnicodeProcessorTest, RejectsMismatchedListsAndUnknownLanguages) {
  UnicodeProcessor processor(path_);
  try {
    processor.call({"a", "b"}, {"en"});
    FAIL() << "expected an error";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "App.SynthesisError");
    EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::invalidArgument));
  }
  try {
    processor.call({"a"}, {"xx"});
    FAIL() << "expected an error";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::invalidLanguage));
  }
}

// A missing file reports the POSIX errno. Any content that is not a flat array of integers in
// int64 range reports App.DecodingError.
TEST(UnicodeProcessorFileTest, FailsWithTheFileOrDecodingError) {
  TempDir dir;
  try {
    UnicodeProcessor processor(dir.file("missing.json"));
    FAIL() << "expected an error";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), ENOENT);
  }

  struct Bad {
    const char* name;
    const char* content;
  };
  const Bad cases[] = {
      {"not JSON", "[1, 2"},
      {"top level an object", "{\"a\": [1]}"},
      {"top level a number", "5"},
      {"fraction element", "[1, 2.5]"},
      {"string element", "[1, \"2\"]"},
      {"nested array element", "[[1]]"},
      {"beyond int64", "[9223372036854775808]"},
      {"below int64", "[-9223372036854775809]"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Every case overwrites the same file name, so each processor reads only that case's content.
    const std::string path = dir.write("unicode_indexer.json", bad.content);
    try {
      UnicodeProcessor processor(path);
      FAIL() << "expected an error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "App.DecodingError");
    }
  }
}

// Both int64 bounds load exactly; one step beyond either bound is rejected in the cases above.
TEST(UnicodeProcessorFileTest, AcceptsTheWholeInt64Range) {
  TempDir dir;
  UnicodeProcessor processor(dir.write("unicode_indexer.json", "[-9223372036854775808, 9223372036854775807, 0]"));
  EXPECT_EQ(processor.indexer(), (std::vector<std::int64_t>{INT64_MIN, INT64_MAX, 0}));
}

// Each length gets a block of width maxLen, or of the longest length when maxLen is absent, with 1
// in its first min(length, width) cells. For example, {3, 5} with maxLen 4 gives 1,1,1,0 and then
// 1,1,1,1.
TEST(LengthToMaskTest, MarksEachLengthInItsOwnBlock) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> lengths;
    std::optional<std::int64_t> maxLen;
    std::int64_t expectedWidth;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"lengths clipped to maxLen", {3, 5}, 4, 4, {1, 1, 1, 0, 1, 1, 1, 1}},
      {"width from the longest", {2, 4}, std::nullopt, 4, {1, 1, 0, 0, 1, 1, 1, 1}},
      {"wider than every length", {1}, 3, 3, {1, 0, 0}},
      {"zero length", {0, 2}, std::nullopt, 2, {0, 0, 1, 1}},
      {"no lengths", {}, std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskBlocks mask = lengthToMask(c.lengths, c.maxLen);
    EXPECT_EQ(mask.count, static_cast<std::int64_t>(c.lengths.size()));
    EXPECT_EQ(mask.maxLen, c.expectedWidth);
    EXPECT_EQ(mask.values, c.expected);
  }
}

// A negative length and a negative maxLen both throw.
TEST(LengthToMaskTest, RejectsNegativeSizes) {
  EXPECT_THROW(lengthToMask({-1}), Error);
  EXPECT_THROW(lengthToMask({1}, -1), Error);
}

}  // namespace
}  // namespace wendra
