/*
 * Keeps the time and size budget of one document load and turns an overrun into
 * "App.DocumentError" errors worded for the user. The constructor starts the whole-document clock.
 * startPage restarts the per-page clock, and because page_ starts at -1, no page limit applies
 * before the first call. exhausted gives a cheap yes or no; check throws the matching error,
 * testing cancellation first, then the page, then the total.
 */
#include "documents/document_budget.h"

#include "documents/document_loader.h"

namespace wendra {

namespace {

// Rounds down to whole seconds: 5,000 ms reads "5 seconds", 1,999 ms reads "1 second" and 500 ms
// reads "0 seconds".
QString seconds(std::chrono::milliseconds duration) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return whole == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(whole);
}

}  // namespace

// pageStart_ is read only once startPage has set page_ to 0 or more; until then it simply equals
// start_.
DocumentBudget::DocumentBudget(DocumentLimits limits, QString documentName)
    : limits_(limits), name_(std::move(documentName)), start_(Clock::now()), pageStart_(start_) {}

void DocumentBudget::startPage(int index) {
  page_ = index;
  pageStart_ = Clock::now();
}

// Tests the same conditions as check, but check takes its own reading of the clock, so the two can
// disagree when a limit passes between the calls.
bool DocumentBudget::exhausted() const {
  if (isCancelled()) return true;
  const Clock::time_point now = Clock::now();
  return now - start_ > limits_.total || (page_ >= 0 && now - pageStart_ > limits_.perPage);
}

void DocumentBudget::check() const {
  if (isCancelled()) {
    throw documentError(DocumentErrorCode::cancelled,
                        QStringLiteral("Opening \"%1\" was cancelled.").arg(name_).toStdString());
  }
  const Clock::time_point now = Clock::now();
  // The page is tested before the total, so when both have run out the message names the page.
  // Limits compare with '>', so a page that took exactly perPage still passes.
  if (page_ >= 0 && now - pageStart_ > limits_.perPage) {
    throw documentError(DocumentErrorCode::tooComplex,
                        QStringLiteral("Page %1 of \"%2\" is too complex to read: its drawing did not end within "
                                       "%3. Wendra TTS stopped reading it.")
                            .arg(page_ + 1)
                            .arg(name_, seconds(limits_.perPage))
                            .toStdString());
  }
  if (now - start_ > limits_.total) {
    throw documentError(DocumentErrorCode::tooComplex,
                        QStringLiteral("\"%1\" takes too long to read: it was not done within %2. Wendra TTS "
                                       "stopped reading it.")
                            .arg(name_, seconds(limits_.total))
                            .toStdString());
  }
}

// A count equal to the limit passes: with maxPages at 10,000, a PDF of 10,000 pages is read and
// one of 10,001 is refused.
void DocumentBudget::checkPageCount(int count) const {
  if (count <= limits_.maxPages) return;
  throw documentError(DocumentErrorCode::tooComplex,
                      QStringLiteral("\"%1\" has %2 pages, more than the %3 that Wendra TTS reads in one document.")
                          .arg(name_)
                          .arg(count)
                          .arg(limits_.maxPages)
                          .toStdString());
}

// The EPUB reader calls this with the running count after each spine entry, so the error comes at
// the first entry past the limit instead of after the whole list is gathered.
void DocumentBudget::checkChapterCount(qsizetype count) const {
  if (count <= limits_.maxChapters) return;
  throw documentError(DocumentErrorCode::tooComplex,
                      QStringLiteral("\"%1\" lists %2 parts in its reading order, more than the %3 that Wendra TTS "
                                     "reads in one book.")
                          .arg(name_)
                          .arg(count)
                          .arg(limits_.maxChapters)
                          .toStdString());
}

}  // namespace wendra
