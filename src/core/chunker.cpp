#include "core/chunker.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include "core/icu_text.h"

namespace wendra {

namespace {

constexpr std::int64_t kDefaultMaxLen = 300;

// Compared against the end of a candidate sentence, case-sensitively.
constexpr std::array<std::u16string_view, 21> kAbbreviations = {
    u"Dr.",   u"Mr.",  u"Mrs.", u"Ms.", u"Prof.", u"Sr.",  u"Jr.", u"St.",  u"Ave.", u"Rd.",  u"Blvd.",
    u"Dept.", u"Inc.", u"Ltd.", u"Co.", u"Corp.", u"etc.", u"vs.", u"i.e.", u"e.g.", u"Ph.D."};

const icu::RegexPattern& paragraphSeparatorPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compileIcuPattern(R"re(\n\s*\n)re");
  return *pattern;
}

const icu::RegexPattern& sentenceEndPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compileIcuPattern(R"re(([.!?])\s+)re");
  return *pattern;
}

// Whether the candidate sentence — text[start, markAt) trimmed of spaces and tabs, followed by
// the end mark — ends with an abbreviation. Trimming the front cannot matter (abbreviations hold
// no spaces), and checking the suffix in place keeps long runs of abbreviations linear.
bool endsWithAbbreviation(const icu::UnicodeString& text, std::int32_t start, std::int32_t markAt) {
  const char16_t* units = text.getBuffer();
  const TextRange body = trimRange(text, {start, markAt}, isSpaceOrTab);
  const char16_t mark = units[markAt];
  for (std::u16string_view abbreviation : kAbbreviations) {
    if (abbreviation.back() != mark) continue;
    const std::u16string_view stem = abbreviation.substr(0, abbreviation.size() - 1);
    if (static_cast<std::size_t>(body.length()) < stem.size()) continue;
    if (std::u16string_view(units + body.end - stem.size(), stem.size()) == stem) return true;
  }
  return false;
}

// The sentences of text[range] as ranges; `matcher` is a sentence-end matcher over `text`.
std::vector<TextRange> sentenceRanges(const icu::UnicodeString& text, TextRange range, icu::RegexMatcher& matcher) {
  UErrorCode status = U_ZERO_ERROR;
  // The region's bounds are opaque, so a match never reaches past the range, exactly as if the
  // range were the whole text.
  matcher.region(range.begin, range.end, status);
  throwIfIcuFailed(status, "Setting a regular-expression region");
  std::vector<TextRange> sentences;
  std::int32_t start = range.begin;
  while (matcher.find()) {
    const std::int32_t markAt = matcher.start(status);
    const std::int32_t matchEnd = matcher.end(status);
    throwIfIcuFailed(status, "Reading a sentence end");
    if (endsWithAbbreviation(text, start, markAt)) continue;
    sentences.push_back({start, matchEnd});
    start = matchEnd;
  }
  if (start < range.end) sentences.push_back({start, range.end});
  if (sentences.empty()) sentences.push_back(range);
  return sentences;
}

// Counts extended grapheme clusters. Owns one character break iterator; one thread at a time.
class GraphemeCounter {
 public:
  GraphemeCounter() {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    throwIfIcuFailed(status, "Creating a grapheme break iterator");
  }

  std::int64_t count(const icu::UnicodeString& text, TextRange range) {
    const char16_t* units = text.getBuffer() + range.begin;
    const std::int32_t length = range.length();
    // Below U+0300 every scalar is its own cluster except CR LF: no combining marks, joiners,
    // prepends, Hangul jamo or regional indicators live there. Plain text skips the iterator.
    std::int64_t pairs = 0;
    bool simple = true;
    for (std::int32_t i = 0; i < length && simple; ++i) {
      simple = units[i] < 0x300;
      if (units[i] == u'\r' && i + 1 < length && units[i + 1] == u'\n') ++pairs;
    }
    if (simple) return length - pairs;

    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, units, length, &status);
    iterator_->setText(&utext, status);
    throwIfIcuFailed(status, "Counting grapheme clusters");
    std::int64_t clusters = 0;
    iterator_->first();
    while (iterator_->next() != icu::BreakIterator::DONE) ++clusters;
    utext_close(&utext);
    return clusters;
  }

 private:
  std::unique_ptr<icu::BreakIterator> iterator_;
};

// Packs the pieces of one text into chunks. Everything refers to ranges of `text_`.
class ChunkPacker {
 public:
  ChunkPacker(const icu::UnicodeString& text, std::int64_t maxLen)
      : text_(text), maxLen_(maxLen), sentenceMatcher_(makeMatcher(sentenceEndPattern(), text)) {}

  void addParagraph(TextRange paragraph) {
    if (graphemes_.count(text_, paragraph) <= maxLen_) {
      emit(text_.tempSubStringBetween(paragraph.begin, paragraph.end), paragraph);
      return;
    }
    for (TextRange sentence : sentenceRanges(text_, paragraph, *sentenceMatcher_)) {
      sentence = trimRange(text_, sentence, isSpaceOrLineBreak);
      if (sentence.empty()) continue;
      const std::int64_t length = graphemes_.count(text_, sentence);
      if (length <= maxLen_) {
        pack(pending_, sentence, length, u" ");
      } else {
        flush(pending_);
        addCommaParts(sentence);
      }
    }
    flush(pending_);
  }

  std::vector<TextChunk> takeChunks() { return std::move(chunks_); }

 private:
  struct Pending {
    icu::UnicodeString text;
    std::int64_t length = 0;  // running length: pieces plus joiners, as the packing rules count it
    TextRange source;         // from the first piece's start to the last one's end in `text_`
  };

  void addCommaParts(TextRange sentence) {
    std::int32_t partStart = sentence.begin;
    for (std::int32_t i = sentence.begin; i <= sentence.end; ++i) {
      if (i < sentence.end && text_[i] != u',') continue;
      const TextRange part = trimRange(text_, {partStart, i}, isSpaceOrLineBreak);
      partStart = i + 1;
      if (part.empty()) continue;
      const std::int64_t length = graphemes_.count(text_, part);
      if (length <= maxLen_) {
        pack(pending_, part, length, u", ");
      } else {
        flush(pending_);
        addWords(part);
      }
    }
  }

  // Words are cut at spaces and tabs only; a line break stays inside its word.
  void addWords(TextRange part) {
    Pending words;
    const char16_t* units = text_.getBuffer();
    std::int32_t wordStart = part.begin;
    for (std::int32_t i = part.begin; i <= part.end;) {
      std::int32_t next = i;
      bool separator = true;
      if (i < part.end) {
        UChar32 c;
        U16_NEXT(units, next, part.end, c);
        separator = isSpaceOrTab(c);
      } else {
        next = i + 1;
      }
      if (separator) {
        const TextRange word{wordStart, i};
        if (!word.empty()) pack(words, word, graphemes_.count(text_, word), u" ");
        wordStart = next;
      }
      i = next;
    }
    flush(words);
  }

  void pack(Pending& chunk, TextRange piece, std::int64_t length, std::u16string_view joiner) {
    const auto joinerLength = static_cast<std::int64_t>(joiner.size());
    if (!chunk.text.isEmpty() && chunk.length + joinerLength + length > maxLen_) flush(chunk);
    if (!chunk.text.isEmpty()) {
      chunk.text.append(joiner.data(), static_cast<std::int32_t>(joiner.size()));
      chunk.length += joinerLength;
    } else {
      chunk.source.begin = piece.begin;
    }
    chunk.text.append(text_, piece.begin, piece.length());
    chunk.length += length;
    chunk.source.end = piece.end;
  }

  void flush(Pending& chunk) {
    if (chunk.text.isEmpty()) return;
    emit(chunk.text, chunk.source);
    chunk.text.remove();
    chunk.length = 0;
  }

  // The chunk starts with its first piece's characters and ends with its last one's, so trimming
  // the source range trims exactly what trimming the chunk does.
  void emit(const icu::UnicodeString& chunk, TextRange source) {
    const TextRange kept = trimRange(chunk, {0, chunk.length()}, isSpaceOrLineBreak);
    const TextRange keptSource = trimRange(text_, source, isSpaceOrLineBreak);
    chunks_.push_back(
        {toUtf8String(chunk.tempSubStringBetween(kept.begin, kept.end)), keptSource.begin, keptSource.end});
  }

  const icu::UnicodeString& text_;
  const std::int64_t maxLen_;
  std::unique_ptr<icu::RegexMatcher> sentenceMatcher_;
  GraphemeCounter graphemes_;
  Pending pending_;
  std::vector<TextChunk> chunks_;
};

}  // namespace

std::vector<std::string> splitSentences(const std::string& text) {
  const icu::UnicodeString unicode = toUnicodeString(text);
  std::unique_ptr<icu::RegexMatcher> matcher = makeMatcher(sentenceEndPattern(), unicode);
  std::vector<std::string> sentences;
  for (TextRange sentence : sentenceRanges(unicode, {0, unicode.length()}, *matcher)) {
    sentences.push_back(toUtf8String(unicode.tempSubStringBetween(sentence.begin, sentence.end)));
  }
  return sentences;
}

std::vector<TextChunk> chunkTextWithRanges(const std::string& text, std::int64_t maxLen) {
  if (maxLen <= 0) maxLen = kDefaultMaxLen;
  const icu::UnicodeString whole = toUnicodeString(text);
  const TextRange kept = trimRange(whole, {0, whole.length()}, isSpaceOrLineBreak);
  if (kept.empty()) return {TextChunk{}};
  // A read-only alias into `whole`, which outlives it: no copy of a long text.
  const icu::UnicodeString trimmed = whole.tempSubStringBetween(kept.begin, kept.end);

  ChunkPacker packer(trimmed, maxLen);
  auto addParagraph = [&](std::int32_t begin, std::int32_t end) {
    const TextRange paragraph = trimRange(trimmed, {begin, end}, isSpaceOrLineBreak);
    if (!paragraph.empty()) packer.addParagraph(paragraph);
  };
  std::unique_ptr<icu::RegexMatcher> separators = makeMatcher(paragraphSeparatorPattern(), trimmed);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t paragraphStart = 0;
  while (separators->find()) {
    const std::int32_t separatorStart = separators->start(status);
    const std::int32_t separatorEnd = separators->end(status);
    throwIfIcuFailed(status, "Reading a paragraph separator");
    addParagraph(paragraphStart, separatorStart);
    paragraphStart = separatorEnd;
  }
  addParagraph(paragraphStart, trimmed.length());

  std::vector<TextChunk> chunks = packer.takeChunks();
  if (chunks.empty()) return {TextChunk{}};
  for (TextChunk& chunk : chunks) {
    chunk.begin += kept.begin;
    chunk.end += kept.begin;
  }
  return chunks;
}

std::vector<std::string> chunkText(const std::string& text, std::int64_t maxLen) {
  std::vector<std::string> texts;
  for (TextChunk& chunk : chunkTextWithRanges(text, maxLen)) texts.push_back(std::move(chunk.text));
  return texts;
}

std::int64_t sentenceStartAt(const std::string& text, std::int64_t offset) {
  const icu::UnicodeString whole = toUnicodeString(text);
  const auto at = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, whole.length()));
  std::int32_t start = 0;
  // The last paragraph that starts at or before the offset...
  std::unique_ptr<icu::RegexMatcher> separators = makeMatcher(paragraphSeparatorPattern(), whole);
  UErrorCode status = U_ZERO_ERROR;
  while (separators->find()) {
    const std::int32_t separatorEnd = separators->end(status);
    throwIfIcuFailed(status, "Reading a paragraph separator");
    if (separators->start(status) >= at) break;
    start = std::min(separatorEnd, at);
  }
  // ...then the last of its sentences that starts at or before it.
  std::unique_ptr<icu::RegexMatcher> sentences = makeMatcher(sentenceEndPattern(), whole);
  for (TextRange sentence : sentenceRanges(whole, {start, whole.length()}, *sentences)) {
    if (sentence.begin > at) break;
    start = sentence.begin;
  }
  return trimRange(whole, {start, whole.length()}, isSpaceOrLineBreak).begin;
}

std::vector<SentenceSpan> sentenceSpans(const std::string& text) {
  const icu::UnicodeString whole = toUnicodeString(text);
  std::unique_ptr<icu::RegexMatcher> sentences = makeMatcher(sentenceEndPattern(), whole);
  std::vector<SentenceSpan> spans;
  auto addParagraph = [&](std::int32_t begin, std::int32_t end) {
    const TextRange paragraph = trimRange(whole, {begin, end}, isSpaceOrLineBreak);
    if (paragraph.empty()) return;
    bool first = true;
    for (TextRange sentence : sentenceRanges(whole, paragraph, *sentences)) {
      const TextRange kept = trimRange(whole, sentence, isSpaceOrLineBreak);
      if (kept.empty()) continue;
      spans.push_back({kept.begin, kept.end, first});
      first = false;
    }
  };
  std::unique_ptr<icu::RegexMatcher> separators = makeMatcher(paragraphSeparatorPattern(), whole);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t paragraphStart = 0;
  while (separators->find()) {
    const std::int32_t separatorStart = separators->start(status);
    const std::int32_t separatorEnd = separators->end(status);
    throwIfIcuFailed(status, "Reading a paragraph separator");
    addParagraph(paragraphStart, separatorStart);
    paragraphStart = separatorEnd;
  }
  addParagraph(paragraphStart, whole.length());
  return spans;
}

}  // namespace wendra
