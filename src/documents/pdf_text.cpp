#include "documents/pdf_text.h"

#include <memory>

#include <poppler-qt6.h>

#include "documents/document_loader.h"

namespace wendra {

namespace {

void ignorePopplerMessage(const QString&, const QVariant&) {}

[[noreturn]] void fail(DocumentErrorCode code, const QString& documentName, const QString& what) {
  throw documentError(code, QStringLiteral("\"%1\" %2").arg(documentName, what).toStdString());
}

}  // namespace

QString pdfText(const QByteArray& pdf, const QString& documentName) {
  Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant());
  const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
  if (!document) fail(DocumentErrorCode::unreadable, documentName, QStringLiteral("cannot be opened as a PDF file."));
  if (document->isLocked()) {
    fail(DocumentErrorCode::locked, documentName,
         QStringLiteral("is protected by a password; open it elsewhere and save a copy without one."));
  }
  QString text;
  for (int i = 0; i < document->numPages(); ++i) {
    const std::unique_ptr<Poppler::Page> page = document->page(i);
    if (!page) continue;
    const QString pageText = page->text(QRectF()).trimmed();
    if (pageText.isEmpty()) continue;
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += pageText;
    if (static_cast<std::uint64_t>(text.size()) > kMaxDocumentTextBytes) {
      fail(DocumentErrorCode::tooLarge, documentName,
           QStringLiteral("holds more than %1 characters of text, more than can be opened at once.")
               .arg(kMaxDocumentTextBytes));
    }
  }
  if (text.isEmpty()) {
    fail(DocumentErrorCode::noText, documentName,
         QStringLiteral("has no text layer, only images of pages (a scanned document?). Wendra TTS reads the "
                        "text of a PDF; run it through text recognition (OCR) first."));
  }
  return text;
}

}  // namespace wendra
