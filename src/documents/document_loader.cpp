/*
 * Opens a file as text by the kind its suffix names. The suffix table decides the kind, the file
 * is read whole within a byte bound, and the bytes go to the reader for that kind. Plain text,
 * Markdown and HTML files are read up to kMaxDocumentTextBytes, and PDF and EPUB files up to the
 * larger kMaxDocumentFileBytes. Only the PDF and EPUB readers receive the budget. documentError
 * builds every refusal, so each carries a code of the "App.DocumentError" domain and a description
 * fit for the user.
 */
#include "documents/document_loader.h"

#include <cerrno>

#include <QFileInfo>
#include <QStringDecoder>

#include "core/file_io.h"
#include "documents/epub_text.h"
#include "documents/html_text.h"
#include "documents/markdown_text.h"
#include "documents/pdf_text.h"

namespace wendra {

namespace {

struct Suffix {
  const char* suffix;
  DocumentKind kind;
};

// documentKindOf and documentNameFilters both walk this table, so a suffix added here is opened
// and offered in dialogs at once. Matching is case-insensitive, so "PDF" and "pdf" share one
// entry.
constexpr Suffix kSuffixes[] = {
    {"txt", DocumentKind::plainText},     {"text", DocumentKind::plainText}, {"md", DocumentKind::markdown},
    {"markdown", DocumentKind::markdown}, {"html", DocumentKind::html},      {"htm", DocumentKind::html},
    {"xhtml", DocumentKind::html},        {"pdf", DocumentKind::pdf},        {"epub", DocumentKind::epub},
};

// The file's bytes, at most `maxBytes` of them; a larger file is refused with a message that says
// so in the user's terms rather than as a bare errno.
QByteArray readDocumentFile(const QString& path, std::uint64_t maxBytes) {
  try {
    std::string bytes = readRegularFile(path.toStdString(), maxBytes);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  } catch (const Error& error) {
    // Only EFBIG from readRegularFile, a file over maxBytes, becomes tooLarge; every other error
    // passes on unchanged. The limit is shown in decimal megabytes, rounded down: 256,000,000
    // reads "256 MB".
    if (error.domain() != "POSIX" || error.code() != EFBIG) throw;
    throw documentError(DocumentErrorCode::tooLarge,
                        QStringLiteral("\"%1\" is larger than %2 MB, more than can be opened at once.")
                            .arg(QFileInfo(path).fileName())
                            .arg(maxBytes / 1'000'000)
                            .toStdString());
  }
}

// The UTF-8 text of a file; a file in another encoding is refused rather than read as garbage.
QString decodeUtf8(const QByteArray& bytes, const QString& name) {
  // Stateless: a sequence cut off at the end of the file is an error, not silently dropped.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    throw documentError(DocumentErrorCode::notUtf8,
                        QStringLiteral("The file \"%1\" is not valid UTF-8 text.").arg(name).toStdString());
  }
  return text;
}

}  // namespace

// The rendered form, such as "DocumentError(code: 2, …)", holds the numeric code followed by the
// quoted description.
Error documentError(DocumentErrorCode code, const std::string& description) {
  return Error("App.DocumentError", static_cast<long long>(code), description,
               "DocumentError(code: " + std::to_string(static_cast<long long>(code)) + ", " +
                   quotedForRendering(description) + ")");
}

std::optional<DocumentKind> documentKindOf(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  for (const Suffix& entry : kSuffixes) {
    if (suffix.compare(QLatin1String(entry.suffix), Qt::CaseInsensitive) == 0) return entry.kind;
  }
  return std::nullopt;
}

QStringList documentNameFilters() {
  QStringList filters;
  for (const Suffix& entry : kSuffixes) filters.append(QStringLiteral("*.") + QLatin1String(entry.suffix));
  return filters;
}

QString loadDocument(const QString& path, DocumentBudget& budget) {
  // The file name without its folder, so messages and the budget's errors name "book.epub" rather
  // than the full path.
  const QString name = QFileInfo(path).fileName();
  budget.setDocumentName(name);
  const std::optional<DocumentKind> kind = documentKindOf(path);
  if (!kind) {
    throw documentError(DocumentErrorCode::unsupportedKind,
                        QStringLiteral("\"%1\" is not a kind of document Wendra TTS reads (text, Markdown, HTML, PDF "
                                       "or EPUB).")
                            .arg(name)
                            .toStdString());
  }
  // The Markdown and HTML readers bound their extracted text by the same number, counted in UTF-16
  // code units instead of bytes.
  const auto maxLength = static_cast<qsizetype>(kMaxDocumentTextBytes);
  switch (*kind) {
    case DocumentKind::plainText: return decodeUtf8(readDocumentFile(path, kMaxDocumentTextBytes), name);
    case DocumentKind::markdown: {
      const QByteArray bytes = readDocumentFile(path, kMaxDocumentTextBytes);
      decodeUtf8(bytes, name);  // refuses another encoding with the plain-text file's message
      return markdownText(bytes, name, maxLength);
    }
    case DocumentKind::html:
      return htmlText(decodeHtml(readDocumentFile(path, kMaxDocumentTextBytes)), name, maxLength);
    case DocumentKind::pdf: return pdfText(readDocumentFile(path, kMaxDocumentFileBytes), name, budget);
    case DocumentKind::epub: return epubText(readDocumentFile(path, kMaxDocumentFileBytes), name, budget);
  }
  // Reached only for a value outside the enum; every listed kind returns from inside the switch.
  return {};
}

QString loadDocument(const QString& path) {
  DocumentBudget budget;
  return loadDocument(path, budget);
}

}  // namespace wendra
