// Text extraction from untrusted documents: HTML pages, EPUB books (the ZIP container, its XML
// and the chapters' markup) and Markdown. Input: byte 0 picks the reader (0 and other even values:
// HTML; 2 modulo 4: Markdown; odd: EPUB), the rest is the file. Beyond crashes, sanitizer reports and runaway time or
// memory, it checks what the loader's callers rely on: only the loader's own refusals are thrown, and the text is tidy
// (no white space at either end, never more than one blank line in a row) and within the limit.

#include <cstdint>
#include <string>

#include <QByteArrayView>
#include <QString>

#include "documents/document_budget.h"
#include "documents/document_loader.h"
#include "documents/epub_text.h"
#include "documents/html_text.h"
#include "documents/markdown_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendra;
  if (size < 1) return 0;
  const QByteArrayView file(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const qsizetype limit = static_cast<qsizetype>(kMaxDocumentTextBytes);
  QString text;
  try {
    if (data[0] % 2 == 1) {
      DocumentBudget budget;
      text = epubText(file, QStringLiteral("fuzz.epub"), budget);
    } else if (data[0] % 4 == 2) {
      text = markdownText(file, QStringLiteral("fuzz.md"), limit);
    } else {
      text = htmlText(decodeHtml(file), QStringLiteral("fuzz.html"), limit);
    }
  } catch (const Error& error) {
    if (error.domain() != "App.DocumentError")
      fuzz::fail("a foreign error: " + error.domain() + " " + error.description());
    return 0;
  }
  if (text.size() > limit) fuzz::fail("the text passes the limit");
  if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace())) fuzz::fail("white space at an end");
  if (text.contains(QStringLiteral("\n\n\n"))) fuzz::fail("more than one blank line in a row");
  return 0;
}
