/*
 * Opens PDF bytes with poppler and refuses files it cannot open or that are password-locked. It
 * then groups each page's words into lines with their bounding boxes and passes every page to
 * pdfReadingText for the spoken text. The DocumentBudget is consulted throughout: the page count
 * is checked first, startPage marks each page, and shouldStop lets poppler stop a long drawing.
 * Text length is summed as pages arrive, so an oversized document fails before any layout work.
 */
#include "documents/pdf_text.h"

#include <memory>

#include <poppler-qt6.h>

#include "documents/document_loader.h"
#include "documents/pdf_layout.h"

namespace wendra {

namespace {

// Installed as poppler's debug handler, so its diagnostics are dropped.
void ignorePopplerMessage(const QString&, const QVariant&) {}

// Message is the quoted document name followed by `what`, for example "report.pdf" cannot be
// opened as a PDF file.
[[noreturn]] void fail(DocumentErrorCode code, const QString& documentName, const QString& what) {
  throw documentError(code, QStringLiteral("\"%1\" %2").arg(documentName, what).toStdString());
}

// Poppler asks this while it draws a page; true ends the drawing where it is.
bool shouldStop(const QVariant& closure) {
  // The closure holds a raw pointer to the caller's budget, which outlives the textList call that
  // polls it.
  return static_cast<const DocumentBudget*>(closure.value<void*>())->exhausted();
}

// The page's words grouped into the lines poppler found (a word's nextWord is the next word on
// its line).
PdfPage pageLines(const Poppler::Page& page, DocumentBudget& budget) {
  const std::vector<std::unique_ptr<Poppler::TextBox>> words =
      page.textList(Poppler::Page::Rotate0, shouldStop, QVariant::fromValue(static_cast<void*>(&budget)));
  // A textList cut short by shouldStop leaves a partial word list; the budget throws its reason
  // here rather than keep that page.
  budget.check();  // a drawing cut short says why here
  PdfPage lines;
  PdfLine line;
  for (const auto& word : words) {
    line.text += word->text();
    if (word->hasSpaceAfter()) line.text += QChar(' ');
    // Starts from a null box and grows to cover every word; boxes (10,100,40,12) and
    // (55,100,30,12) give (10,100,75,12).
    line.box = line.box.isNull() ? word->boundingBox() : line.box.united(word->boundingBox());
    // A word without nextWord closes its line; the moved-from line is reset so the next line
    // starts empty.
    if (word->nextWord() == nullptr) {
      lines.push_back(std::move(line));
      line = PdfLine();
    }
  }
  // Keeps trailing words whose line was never closed by a null nextWord.
  if (!line.text.isEmpty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

QString pdfText(const QByteArray& pdf, const QString& documentName, DocumentBudget& budget) {
  Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant());
  const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
  if (!document) fail(DocumentErrorCode::unreadable, documentName, QStringLiteral("cannot be opened as a PDF file."));
  if (document->isLocked()) {
    fail(DocumentErrorCode::locked, documentName,
         QStringLiteral("is protected by a password; open it elsewhere and save a copy without one."));
  }
  // Checked before any page is drawn.
  budget.checkPageCount(document->numPages());
  std::vector<PdfPage> pages;
  qsizetype length = 0;
  for (int i = 0; i < document->numPages(); ++i) {
    budget.startPage(i);
    const std::unique_ptr<Poppler::Page> page = document->page(i);
    // A page poppler cannot return is left out, so later pages shift down one place in `pages`.
    if (!page) continue;
    pages.push_back(pageLines(*page, budget));
    // Each line adds its QString length plus one for its separator; lines of 10 and 20 characters
    // add 32.
    for (const PdfLine& line : pages.back()) length += line.text.size() + 1;
    if (static_cast<std::uint64_t>(length) > kMaxDocumentTextBytes) {
      fail(DocumentErrorCode::tooLarge, documentName,
           QStringLiteral("holds more than %1 characters of text, more than can be opened at once.")
               .arg(kMaxDocumentTextBytes));
    }
  }
  // Page -1 marks that no page is being drawn anymore, before the final budget check.
  budget.startPage(-1);
  budget.check();
  QString text = pdfReadingText(pages);
  // Empty text after layout means no page had text to read.
  if (text.isEmpty()) {
    fail(DocumentErrorCode::noText, documentName,
         QStringLiteral("has no text layer, only images of pages (a scanned document?). Wendra TTS reads the "
                        "text of a PDF; run it through text recognition (OCR) first."));
  }
  return text;
}

}  // namespace wendra
