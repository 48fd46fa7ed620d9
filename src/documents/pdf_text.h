#pragma once
// The text layer of a PDF file, through poppler: every page's text in page order, pages separated
// by a blank line. Poppler's own diagnostics are silenced (nothing is logged). Stateless; any
// thread (each call makes and drops its own poppler document).

#include <QByteArray>
#include <QString>

namespace wendra {

// The text of the PDF whose file bytes are `pdf`. Throws an "App.DocumentError" naming
// `documentName`: unreadable (poppler cannot open it), locked (a password is needed), noText (no
// page has a text layer: a scanned document) or tooLarge (more text than document_loader.h allows).
QString pdfText(const QByteArray& pdf, const QString& documentName);

}  // namespace wendra
