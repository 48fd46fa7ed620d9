/*
 * Turns SSML pieces into steps lazily: at() calls readMore until the index exists. Each readMore
 * consumes one mark, or one section of a text piece bounded by sectionEnd, which it trims, checks
 * for something to say and chunks. `piece_` and `offset_` carry the read position between calls.
 */
#include "speechd/message_steps.h"

#include "core/chunker.h"
#include "core/speak_rules.h"

namespace wendra::speechd {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::size_t sectionEnd(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // One pass over the window, remembering the last place of each kind a cut may go after.
  std::size_t afterParagraph = 0, afterSentence = 0, afterSpace = 0;
  bool blankSinceLineBreak = false;  // only white space since the last line break
  for (std::size_t i = 0; i < maxBytes; ++i) {
    const char c = text[i];
    if (c == '\n') {
      // A second line break with only white space since the first marks a paragraph break, and the
      // cut may go right after it.
      if (blankSinceLineBreak) afterParagraph = i + 1;
      blankSinceLineBreak = true;
    } else if (!isAsciiSpace(c)) {
      blankSinceLineBreak = false;
    }
    if (isAsciiSpace(c)) {
      afterSpace = i + 1;
      // A sentence end is white space right after '.', '!' or '?'.
      if (i > 0 && (text[i - 1] == '.' || text[i - 1] == '!' || text[i - 1] == '?')) afterSentence = i + 1;
    }
  }
  if (afterParagraph > 0) return afterParagraph;
  if (afterSentence > 0) return afterSentence;
  if (afterSpace > 0) return afterSpace;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // If stepping back reaches 0, `maxBytes` is kept, so each section still makes progress.
  return end > 0 ? end : maxBytes;
}

MessageSteps::MessageSteps(const std::vector<SsmlPiece>& pieces, const std::string& language,
                           const RunCancellation& cancellation)
    : pieces_(pieces), language_(language), cancellation_(cancellation) {}

const Step* MessageSteps::at(std::size_t index) {
  while (index >= steps_.size()) {
    // Cancellation is checked before each read, so steps already made stay reachable but no new
    // ones are made.
    if (cancellation_.isCancelled() || !readMore()) return nullptr;
  }
  return &steps_[index];
}

bool MessageSteps::readMore() {
  if (piece_ >= pieces_.size()) return false;
  const SsmlPiece& piece = pieces_[piece_];
  if (piece.kind == SsmlPiece::Kind::mark) {
    steps_.push_back({true, piece.value});
    ++piece_;
    return true;
  }
  const std::string_view rest = std::string_view(piece.value).substr(offset_);
  const std::size_t length = sectionEnd(rest, kSectionBytes);
  const std::string trimmed = trimForSpeaking(std::string(rest.substr(0, length)));
  offset_ += length;
  if (offset_ >= piece.value.size()) {
    ++piece_;
    offset_ = 0;
  }
  // A section with nothing to say still returns true, so at() goes on to read the next one.
  if (hasNothingToSay(trimmed, language_)) return true;
  for (std::string& chunk : chunkText(trimmed, maxChunkLength(language_))) steps_.push_back({false, std::move(chunk)});
  return true;
}

}  // namespace wendra::speechd
