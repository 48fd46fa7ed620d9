#pragma once
// How much work one document may cost, and the way to stop reading it early.
//
// Documents come from outside, and a small file can describe an enormous amount of work: a PDF page
// whose drawings nest and repeat a word a hundred thousand times, a PDF of a hundred thousand
// empty pages, a book whose reading order lists a million entries. The readers ask the budget
// before each page or chapter and, inside poppler, during a page's drawing; past a limit reading
// stops with the "App.DocumentError" tooComplex error, which says what was too much. `cancel`
// stops it the same way with the `cancelled` error (the user pressed Cancel).
//
// Ownership: made by whoever starts a load and kept by it for as long as the load runs (the
// window's load job, or the stack of a front end that loads in the foreground). Threads: `cancel`
// from any thread; everything else on the thread that reads the document.

#include <atomic>
#include <chrono>

#include <QString>

namespace wendra {

struct DocumentLimits {
  // One PDF page's drawing, text extraction included. Real pages take milliseconds.
  std::chrono::milliseconds perPage{5'000};
  // The whole document. A real book of a thousand pages takes a few seconds.
  std::chrono::milliseconds total{120'000};
  int maxPages = 10'000;     // PDF pages
  int maxChapters = 10'000;  // entries of a book's reading order
};

class DocumentBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DocumentBudget(DocumentLimits limits = {}, QString documentName = {});

  // Any thread: reading stops at its next check with the `cancelled` error.
  void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  const DocumentLimits& limits() const { return limits_; }
  void setDocumentName(const QString& name) { name_ = name; }

  // Starts the clock of page `index` (counted from 0).
  void startPage(int index);
  // True once the current page or the whole document has run out of time, or the load was
  // cancelled. Cheap: poppler asks it again and again while it draws a page.
  bool exhausted() const;
  // Throws the error that says why `exhausted` is true; returns when it is not.
  void check() const;

  // Throws tooComplex when `count` pages or chapters pass their limit.
  void checkPageCount(int count) const;
  void checkChapterCount(qsizetype count) const;

 private:
  DocumentLimits limits_;
  QString name_;
  std::atomic<bool> cancelled_{false};
  Clock::time_point start_;
  Clock::time_point pageStart_;
  int page_ = -1;
};

}  // namespace wendra
