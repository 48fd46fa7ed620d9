#pragma once
// The text of a PDF file, through poppler: every page's words with their places (poppler's text
// layout, which puts the columns of a page in reading order), turned into the text a listener
// wants by pdfReadingText (pdf_layout.h). Poppler's own diagnostics are silenced (nothing is
// logged). Stateless; any thread (each call makes and drops its own poppler document).

#include <QByteArray>
#include <QString>

#include "documents/document_budget.h"

namespace wendra {

// The text of the PDF whose file bytes are `pdf`. Throws an "App.DocumentError" naming
// `documentName`: unreadable (poppler cannot open it), locked (a password is needed), noText (no
// page has a text layer: a scanned document), tooLarge (more text than document_loader.h allows),
// tooComplex (too many pages, or a page whose drawing does not end in time; `budget`) or
// cancelled.
QString pdfText(const QByteArray& pdf, const QString& documentName, DocumentBudget& budget);

}  // namespace wendra
