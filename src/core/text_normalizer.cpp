#include "core/text_normalizer.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include <unicode/normalizer2.h>
#include <unicode/utf16.h>

#include "core/error.h"
#include "core/icu_text.h"

namespace wendra {

namespace {

bool isRemovedScalar(UChar32 c) {
  return (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
         (c >= 0x1F1E6 && c <= 0x1F1FF);
}

constexpr UChar32 kDropped = U_SENTINEL;

// Emoji removal, the single-character replacements and the two deletions in one pass. Doing them
// together is exact: each looks at one scalar, and no replacement yields a scalar that another of
// these rules would change or delete.
UChar32 mapScalar(UChar32 c) {
  if (isRemovedScalar(c)) return kDropped;
  switch (c) {
    case 0x2013:  // en dash
    case 0x2014:  // em dash
      return u'-';
    case u'_':
    case u'[':
    case u']':
    case u'|':
    case u'/':
    case u'#':
    case 0x2192:  // rightwards arrow
    case 0x2190:  // leftwards arrow
      return u' ';
    case 0x201C:
    case 0x201D: return u'"';
    case 0x2018:
    case 0x2019:
    case u'`': return u'\'';
    case 0x00A9:  // copyright sign
    case u'\\': return kDropped;
    default: return c;
  }
}

void appendScalar(std::u16string& out, UChar32 c) {
  if (U_IS_BMP(c)) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(U16_LEAD(c));
    out.push_back(U16_TRAIL(c));
  }
}

// Replaces every occurrence of `from`, scanning left to right once; a replacement is never
// re-examined. The patterns are ASCII, so matching UTF-16 code units matches whole scalars.
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  std::size_t hit = text.find(from);
  if (hit == std::u16string::npos) return;
  std::u16string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t copied = 0;
  while (hit != std::u16string::npos) {
    out.append(text, copied, hit - copied);
    out.append(to);
    copied = hit + from.size();
    hit = text.find(from, copied);
  }
  out.append(text, copied, std::u16string::npos);
  text = std::move(out);
}

// The space removals before , . ! ? ; : and ' — one pass per mark, in that order, before white
// space is collapsed, so "a  ," keeps one space. A single scan gives the same text: removing the
// space before one mark only joins its left neighbour to that mark, which can neither create nor
// destroy a space-mark pair of another mark.
void removeSpacesBeforeMarks(std::u16string& text) {
  static constexpr std::u16string_view kMarks = u",.!?;:'";
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u' ' && i + 1 < text.size() && kMarks.find(text[i + 1]) != std::u16string_view::npos) continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
}

// Halving pairs until none is left shrinks every run of `mark` to one; collapsing runs directly
// gives the same text in one pass.
void collapseRuns(std::u16string& text, char16_t mark) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == mark && kept > 0 && text[kept - 1] == mark) continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
}

const icu::RegexPattern& whiteSpaceRunPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compileIcuPattern(R"re(\s+)re");
  return *pattern;
}

// The \u escapes stay in the pattern text on purpose: the regular-expression engine resolves them.
const icu::RegexPattern& endPunctuationPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern =
      compileIcuPattern(R"re([.!?;:,'"\u201C\u201D\u2018\u2019)\]}…。」』】〉》›»]$)re");
  return *pattern;
}

std::string availableLanguagesText() {
  std::string joined;
  for (const std::string& code : acceptedLanguages()) {
    if (!joined.empty()) joined += ", ";
    joined += code;
  }
  return joined;
}

}  // namespace

const std::vector<std::string>& acceptedLanguages() {
  static const std::vector<std::string> codes = {"en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et",
                                                 "fi", "fr", "hi", "hr", "hu", "id", "it", "lt", "lv", "nl", "pl",
                                                 "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};
  return codes;
}

std::string preprocessText(const std::string& text, const std::string& lang) {
  // Checked first so that a bad code costs no normalization work; the outcome is the same.
  const std::vector<std::string>& codes = acceptedLanguages();
  if (std::find(codes.begin(), codes.end(), lang) == codes.end()) {
    throw synthesisError(SynthesisErrorCode::invalidLanguage,
                         "Invalid language: " + lang + ". Available: " + availableLanguagesText());
  }

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  throwIfIcuFailed(status, "Loading the NFKD normalizer");
  const icu::UnicodeString decomposed = nfkd->normalize(toUnicodeString(text), status);
  throwIfIcuFailed(status, "NFKD normalization");

  std::u16string work;
  work.reserve(static_cast<std::size_t>(decomposed.length()));
  const char16_t* units = decomposed.getBuffer();
  const std::int32_t unitCount = decomposed.length();
  for (std::int32_t i = 0; i < unitCount;) {
    UChar32 c;
    U16_NEXT(units, i, unitCount, c);
    UChar32 mapped = mapScalar(c);
    if (mapped != kDropped) appendScalar(work, mapped);
  }

  replaceAll(work, u"@", u" at ");
  replaceAll(work, u"e.g.,", u"for example, ");
  replaceAll(work, u"i.e.,", u"that is, ");

  removeSpacesBeforeMarks(work);

  collapseRuns(work, u'"');
  collapseRuns(work, u'\'');

  const icu::UnicodeString spaced(work.data(), static_cast<std::int32_t>(work.size()));
  const icu::UnicodeString oneSpace(u" ");
  icu::UnicodeString collapsed = makeMatcher(whiteSpaceRunPattern(), spaced)->replaceAll(oneSpace, status);
  throwIfIcuFailed(status, "Collapsing white space");

  const TextRange kept = trimRange(collapsed, {0, collapsed.length()}, isSpaceOrLineBreak);
  icu::UnicodeString result = collapsed.tempSubStringBetween(kept.begin, kept.end);
  if (!result.isEmpty()) {
    // The pattern can only match at the last scalar: the text was trimmed and holds no line
    // terminator (all are white space, collapsed above), so "$" means the very end. Starting
    // there saves trying the character class at every earlier position.
    const std::int32_t lastScalar = result.moveIndex32(result.length(), -1);
    const bool endsWithPunctuation = makeMatcher(endPunctuationPattern(), result)->find(lastScalar, status);
    throwIfIcuFailed(status, "Matching the end punctuation");
    if (!endsWithPunctuation) result.append(u'.');
  }

  return "<" + lang + ">" + toUtf8String(result) + "</" + lang + ">";
}

}  // namespace wendra
