#pragma once
// The steps a message is spoken in: the chunks its text is cut into (the window's chunks, never
// across a mark) and its marks, in order. They are made as the speaker asks for them, not all at
// once: a text piece longer than kSectionBytes is cut into sections, between paragraphs where it
// can be, else after a sentence or between words, and each section is trimmed, checked for
// something to say and chunked only when the speaker reaches it. So a message of many megabytes
// costs a few milliseconds before its first chunk, and a cancellation is seen within one section.
//
// Texts of paragraphs shorter than a section are chunked exactly as a whole: chunks never run
// across paragraphs. A longer paragraph gets an extra chunk boundary where it is cut.
//
// Ownership: borrows the message and the cancellation, which must outlive it. Threads: one
// thread (the speaker's).
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "speechd/ssml_text.h"
#include "synthesis/run_cancellation.h"

namespace wendra::speechd {

struct Step {
  bool isMark = false;
  std::string value;  // the chunk's text, or the mark's name
};

class MessageSteps {
 public:
  static constexpr std::size_t kSectionBytes = 16u << 10;

  MessageSteps(const std::vector<SsmlPiece>& pieces, const std::string& language, const RunCancellation& cancellation);

  // The step at `index`, made if need be; nullptr past the last step, and once the cancellation
  // is cancelled for every step not made before. The reference stays valid while this lives.
  const Step* at(std::size_t index);

 private:
  // Adds the steps of the next piece or section; false when nothing is left to read.
  bool readMore();

  const std::vector<SsmlPiece>& pieces_;
  const std::string language_;
  const RunCancellation& cancellation_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;  // where the rest of the current text piece begins
  std::deque<Step> steps_;  // a deque: references stay valid as it grows
};

// Where the section of `text` that starts at its beginning ends: `text` itself when it is at most
// `maxBytes` long, else the end of the last paragraph separator, sentence end or white space
// within the first `maxBytes` bytes, else the last UTF-8 character boundary there.
std::size_t sectionEnd(std::string_view text, std::size_t maxBytes);

}  // namespace wendra::speechd
