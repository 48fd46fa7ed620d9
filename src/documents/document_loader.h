#pragma once
// Documents opened as text to speak. The window's File › Open and drops, `wendra-tts FILE` and
// `wendra speak -f FILE` all read files here, by their suffix (any case):
//   .txt .text                 the file's UTF-8 text as it is
//   .md .markdown              the text the Markdown renders to, through md4c (markdownText)
//   .html .htm .xhtml          the page's text content (htmlText)
//   .pdf                       the text of every page in reading order, through poppler (pdfText)
//   .epub                      the chapters in reading order, through libzip (epubText)
// Every block a listener hears as one (a heading, a paragraph, a list item, a table cell) is a
// paragraph of the text, so the chunker gives it a pause of its own.
//
// Documents come from outside and are treated as hostile: only a regular file is read (a FIFO, a
// device or a link to one is refused at once), files and the text taken from them have size
// limits, XML entities are never expanded, nothing inside a document can name a file outside its
// own container, and nothing is run. The work a document may cost is bounded (document_budget.h):
// pages, book parts, time per page and in all. Every refusal is an Error with a description fit
// for the user.
//
// Stateless; any thread (each call makes and drops its own poppler and libzip objects). A load
// takes as long as the document needs, up to its budget: front ends with a window run it on a
// worker thread and cancel it through the budget.

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/error.h"
#include "documents/document_budget.h"

namespace wendra {

// The most text a document may give (and the largest plain-text or HTML file read): UTF-8 bytes
// for a file read as it is, UTF-16 code units for text extracted from a page or a book. Beyond it
// lies no text anyone listens to in one go, only memory exhaustion.
inline constexpr std::uint64_t kMaxDocumentTextBytes = 50'000'000;
// The largest PDF or EPUB file read: books carry pictures and fonts besides their text.
inline constexpr std::uint64_t kMaxDocumentFileBytes = 256'000'000;

enum class DocumentKind { plainText, markdown, html, pdf, epub };

// Codes of the "App.DocumentError" domain.
enum class DocumentErrorCode : long long {
  notUtf8 = 1,          // a plain-text file that is not UTF-8
  tooLarge = 2,         // a file or its text over the limits above
  unreadable = 3,       // a PDF poppler cannot open, an EPUB that is not a readable book
  locked = 4,           // a PDF protected by a password
  noText = 5,           // a document without text (a scanned PDF, a book of pictures)
  unsafe = 6,           // entity declarations, a path out of the book
  unsupportedKind = 7,  // a suffix none of the above
  cancelled = 8,        // the user cancelled the load (DocumentBudget::cancel)
  tooComplex = 9,       // more pages, book parts or time than a document may cost (DocumentBudget)
};
Error documentError(DocumentErrorCode code, const std::string& description);

// The kind a file's suffix names, or nothing for any other suffix.
std::optional<DocumentKind> documentKindOf(const QString& path);

// The name patterns of every kind ("*.txt", "*.md", …), for open dialogs.
QStringList documentNameFilters();

// The text of the document at `path`. Throws a "POSIX" Error when the file cannot be read (missing,
// no permission, a folder, not a regular file) and an "App.DocumentError" for everything above.
// `budget` bounds the work and may cancel it from another thread.
QString loadDocument(const QString& path, DocumentBudget& budget);
QString loadDocument(const QString& path);  // with the default limits

}  // namespace wendra
