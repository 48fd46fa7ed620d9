/*
 * Tests preprocessText, which normalizes text and wraps it in tags named by a language code, and
 * acceptedLanguages, which lists the codes it takes. One table of English cases covers white
 * space, punctuation spacing, dashes and quotes, abbreviations, Unicode decomposition, dropped
 * emoji and malformed UTF-8. The other two tests check that each accepted code tags "x" the same
 * way and that an unknown code throws an Error whose description lists the codes in order.
 */
#include "core/text_normalizer.h"

#include <string>

#include <gtest/gtest.h>

#include "core/error.h"

namespace wendra {
namespace {

// One row of the English table, with its name used as the trace label so a failure says which rule
// broke.
struct Case {
  const char* name;
  std::string input;
  std::string expected;  // for "en"
};

TEST(PreprocessTextTest, NormalizesAndTagsEnglish) {
  // When nothing is left after normalizing, the bare tags come back and no full stop is added;
  // otherwise a full stop is appended unless the text already ends in one of the listed end marks,
  // as "Hello" becomes "Hello.".
  const Case cases[] = {
      {"empty text gives the bare tags", "", "<en></en>"},
      {"white space only gives the bare tags", " \t\n\u00A0\r\n ", "<en></en>"},
      {"removed characters only give the bare tags", "\U0001F600\U0001F1FA\U0001F1F8\u2600\u27BF", "<en></en>"},
      {"full stop appended", "Hello", "<en>Hello.</en>"},
      {"exclamation mark kept", "Hello!", "<en>Hello!</en>"},
      {"comma counts as end punctuation", "Hello,", "<en>Hello,</en>"},
      {"closing bracket counts", "(aside)", "<en>(aside)</en>"},
      {"ideographic full stop counts", "\u3053\u3093\u3002", "<en>\u3053\u3093\u3002</en>"},
      {"guillemet counts", "\u00ABOui\u00BB", "<en>\u00ABOui\u00BB</en>"},
      {"em dash", "A\u2014B", "<en>A-B.</en>"},
      {"en dash", "1\u20132", "<en>1-2.</en>"},
      {"e.g. expanded", "e.g., this", "<en>for example, this.</en>"},
      {"i.e. expanded", "i.e., that", "<en>that is, that.</en>"},
      {"e.g. without comma stays", "e.g. this", "<en>e.g. this.</en>"},
      {"at sign", "me@home", "<en>me at home.</en>"},
      {"spaces before punctuation removed", "Wait , what ?", "<en>Wait, what?</en>"},
      {"all marks lose their space", "a ; b : c ! d . e 'f", "<en>a; b: c! d. e'f.</en>"},
      {"one pass only: two spaces keep one", "a  , b", "<en>a , b.</en>"},
      {"quote runs collapse", "say \"\"\"hi\"\"\"\"", "<en>say \"hi\"</en>"},
      {"apostrophe runs collapse", "it'''s", "<en>it's.</en>"},
      {"brackets become spaces", "[note]", "<en>note.</en>"},
      {"other characters become spaces", "a_b/c|d#e\u2192f\u2190g", "<en>a b c d e f g.</en>"},
      {"typographic double quotes", "\u201CHi\u201D", "<en>\"Hi\"</en>"},
      // The space before an apostrophe goes first, then the apostrophe pair collapses.
      {"typographic single quotes and grave", "\u2018a\u2019 `b`", "<en>'a'b'</en>"},
      {"copyright and backslash deleted", "\u00A9 2024 \\ Acme", "<en>2024 Acme.</en>"},
      {"white space runs collapse", "a \t\n\n  b\u2028c", "<en>a b c.</en>"},
      {"ellipsis decomposes to full stops", "Wait\u2026", "<en>Wait...</en>"},
      {"no-break space decomposes to a space", "a\u00A0b", "<en>a b.</en>"},
      {"full-width letters decompose", "\uFF21\uFF22\uFF23", "<en>ABC.</en>"},
      {"accented letter decomposes", "caf\u00E9", "<en>cafe\u0301.</en>"},
      {"Hangul syllable becomes jamo", "\uD55C", "<en>\u1112\u1161\u11AB.</en>"},
      {"voiced kana decomposes", "\u304C", "<en>\u304B\u3099.</en>"},
      {"emoji with skin tone removed", "\U0001F44D\U0001F3FD ok", "<en>ok.</en>"},
      {"variation selector next to a dropped emoji stays", "\u2764\uFE0F", "<en>\uFE0F.</en>"},
      {"supplementary scalar outside the ranges stays", "\U0001D11E", "<en>\U0001D11E.</en>"},
      {"malformed UTF-8 becomes a replacement character", "a\xFF", "<en>a\uFFFD.</en>"},
  };
  for (const Case& c : cases) {
    // The trace carries the case name into each failure, and EXPECT_EQ lets the loop finish, so
    // one run reports every broken row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preprocessText(c.input, "en"), c.expected);
  }
}

TEST(PreprocessTextTest, EveryAcceptedCodeTagsTheText) {
  const std::vector<std::string>& codes = acceptedLanguages();
  // The count and the fixed positions pin the order that the error description in the next test
  // repeats.
  ASSERT_EQ(codes.size(), 32u);
  EXPECT_EQ(codes.front(), "en");
  EXPECT_EQ(codes[1], "ko");
  EXPECT_EQ(codes[2], "ja");
  EXPECT_EQ(codes.back(), "na");
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    // Every code gets the full stop too, so that rule applies to all languages and not only to
    // English.
    EXPECT_EQ(preprocessText("x", code), "<" + code + ">x.</" + code + ">");
  }
}

TEST(PreprocessTextTest, RejectsUnknownLanguageListingTheAcceptedCodes) {
  // Matching is exact and case-sensitive: "EN" and the empty code are refused like "xx".
  for (const std::string code : {"xx", "EN", ""}) {
    SCOPED_TRACE(code);
    try {
      preprocessText("Hello", code);
      FAIL() << "expected an error";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "App.SynthesisError");
      EXPECT_EQ(error.code(), static_cast<long long>(SynthesisErrorCode::invalidLanguage));
      // The description names the rejected code as given, then all 32 accepted codes in list
      // order, separated by commas.
      EXPECT_EQ(error.description(),
                "Invalid language: " + code +
                    ". Available: en, ko, ja, ar, bg, cs, da, de, el, es, et, fi, fr, hi, hr, hu, id, it, lt, lv, nl, "
                    "pl, pt, ro, ru, sk, sl, sv, tr, uk, vi, na");
    }
  }
}

}  // namespace
}  // namespace wendra
