#include "documents/epub_text.h"

#include <zip.h>

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include "documents/document_budget.h"
#include "documents/document_loader.h"
#include "documents/html_text.h"
#include "documents/markup_text.h"

namespace wendra {

namespace {

// Bytes unpacked from one book in all: the chapters' markup, the package document and the
// container together. Past this a book is a zip bomb, not a long novel.
constexpr std::uint64_t kMaxUnpackedBytes = kMaxDocumentFileBytes;

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

class Book {
 public:
  Book(QByteArrayView bytes, QString name) : name_(std::move(name)) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (source != nullptr) {
      archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
      if (!archive_) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!archive_) fail(DocumentErrorCode::unreadable, QStringLiteral("is not an EPUB book: it is not a ZIP archive."));
  }

  [[noreturn]] void fail(DocumentErrorCode code, const QString& what) const {
    throw documentError(code, QStringLiteral("\"%1\" %2").arg(name_, what).toStdString());
  }
  [[noreturn]] void failDamaged(const QString& what) const {
    fail(DocumentErrorCode::unreadable, QStringLiteral("is damaged: ") + what);
  }

  // The bytes of the entry named exactly `entry`, or nothing when the archive has none.
  std::optional<QByteArray> read(const QString& entry) {
    const QByteArray name = entry.toUtf8();
    const zip_int64_t index = zip_name_locate(archive_.get(), name.constData(), 0);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
      checkBounds(entry, stat.size, stat.size);  // refused before anything is unpacked
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(
        zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) failDamaged(QStringLiteral("\"%1\" cannot be unpacked.").arg(entry));
    QByteArray bytes;
    char buffer[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      if (n < 0) failDamaged(QStringLiteral("\"%1\" cannot be unpacked.").arg(entry));
      if (n == 0) break;
      // Headers can lie about sizes: the bound holds for what is actually unpacked.
      checkBounds(entry, static_cast<std::uint64_t>(bytes.size()) + static_cast<std::uint64_t>(n),
                  static_cast<std::uint64_t>(n));
      unpacked_ += static_cast<std::uint64_t>(n);
      bytes.append(buffer, static_cast<qsizetype>(n));
    }
    return bytes;
  }

  const QString& name() const { return name_; }

 private:
  // Refuses an entry of `size` bytes in all, or `more` bytes unpacked on top of what the book
  // has unpacked so far.
  void checkBounds(const QString& entry, std::uint64_t size, std::uint64_t more) const {
    if (size > kMaxDocumentTextBytes || unpacked_ + more > kMaxUnpackedBytes) {
      fail(DocumentErrorCode::tooLarge,
           QStringLiteral("unpacks to more than can be opened at once (at \"%1\"); it is not read.").arg(entry));
    }
  }

  QString name_;
  std::unique_ptr<zip_t, ZipDiscard> archive_;
  std::uint64_t unpacked_ = 0;  // bytes unpacked from every entry read so far
};

// Named references an XHTML chapter may use without declaring them (EPUB 2 chapters point at the
// XHTML DTD, which is never loaded): those of markup::namedCharacter, one character each.
class NamedCharacterResolver : public QXmlStreamEntityResolver {
 public:
  QString resolveUndeclaredEntity(const QString& name) override { return markup::namedCharacter(name); }
};

// A reader over `xml` that never expands a declared entity: `check` refuses a DTD that declares any.
class SafeXmlReader {
 public:
  SafeXmlReader(const QByteArray& xml, const Book& book) : reader_(xml), book_(book) {
    reader_.setNamespaceProcessing(true);
    reader_.setEntityResolver(&resolver_);
  }
  QXmlStreamReader& operator*() { return reader_; }
  QXmlStreamReader* operator->() { return &reader_; }

  // Reads the next token; a DTD is looked at before anything after it is read.
  QXmlStreamReader::TokenType next() {
    const QXmlStreamReader::TokenType token = reader_.readNext();
    if (token == QXmlStreamReader::DTD && !reader_.entityDeclarations().isEmpty()) {
      book_.fail(DocumentErrorCode::unsafe,
                 QStringLiteral("declares XML entities, which are not expanded; the book is not read."));
    }
    return token;
  }

 private:
  QXmlStreamReader reader_;
  NamedCharacterResolver resolver_;
  const Book& book_;
};

// The name inside the archive that `href` (relative to the folder `base`, "" or ending in '/')
// refers to. Refuses a reference that leaves the archive.
QString resolveInside(const Book& book, const QString& base, const QString& href) {
  QString path = href.section(QChar('#'), 0, 0);
  path = QUrl::fromPercentEncoding(path.toUtf8());
  const qsizetype colon = path.indexOf(QChar(':'));
  const bool hasScheme = colon > 0 && (path.indexOf(QChar('/')) < 0 || colon < path.indexOf(QChar('/')));
  if (path.startsWith(QChar('/')) || hasScheme) {
    book.fail(DocumentErrorCode::unsafe,
              QStringLiteral("refers to \"%1\", outside the book; it is not read.").arg(href));
  }
  QStringList parts = base.split(QChar('/'), Qt::SkipEmptyParts);
  for (const QString& part : path.split(QChar('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      if (parts.isEmpty()) {
        book.fail(DocumentErrorCode::unsafe,
                  QStringLiteral("refers to \"%1\", outside the book; it is not read.").arg(href));
      }
      parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  return parts.join(QChar('/'));
}

QByteArray readRequired(Book& book, const QString& entry, const QString& what) {
  std::optional<QByteArray> bytes = book.read(entry);
  if (!bytes) book.failDamaged(QStringLiteral("%1 \"%2\" is missing.").arg(what, entry));
  return *bytes;
}

[[noreturn]] void failXml(const Book& book, const QString& entry, const QXmlStreamReader& reader) {
  book.failDamaged(QStringLiteral("\"%1\" is not well-formed XML (line %2: %3).")
                       .arg(entry)
                       .arg(reader.lineNumber())
                       .arg(reader.errorString()));
}

// The package document's path, from META-INF/container.xml.
QString packagePath(Book& book) {
  const QString containerEntry = QStringLiteral("META-INF/container.xml");
  const QByteArray container = readRequired(book, containerEntry, QStringLiteral("its container"));
  SafeXmlReader reader(container, book);
  while (!reader->atEnd()) {
    if (reader.next() == QXmlStreamReader::StartElement && reader->name() == QLatin1String("rootfile")) {
      const QString path = reader->attributes().value(QLatin1String("full-path")).toString();
      if (!path.isEmpty()) return resolveInside(book, QString(), path);
    }
  }
  if (reader->hasError()) failXml(book, containerEntry, *reader);
  book.failDamaged(QStringLiteral("its container names no package document."));
}

// The chapters' archive names in reading order.
QStringList readingOrder(Book& book, const QString& packageEntry, const DocumentBudget& budget) {
  const QByteArray package = readRequired(book, packageEntry, QStringLiteral("its package document"));
  const QString base =
      packageEntry.contains(QChar('/')) ? packageEntry.section(QChar('/'), 0, -2) + QChar('/') : QString();
  struct Item {
    QString href;
    QString mediaType;
  };
  QHash<QString, Item> manifest;
  QStringList linear;
  QStringList auxiliary;
  SafeXmlReader reader(package, book);
  while (!reader->atEnd()) {
    if (reader.next() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes attributes = reader->attributes();
    if (reader->name() == QLatin1String("item")) {
      manifest.insert(attributes.value(QLatin1String("id")).toString(),
                      {attributes.value(QLatin1String("href")).toString(),
                       attributes.value(QLatin1String("media-type")).toString()});
    } else if (reader->name() == QLatin1String("itemref")) {
      const bool isLinear = attributes.value(QLatin1String("linear")) != QLatin1String("no");
      (isLinear ? linear : auxiliary).append(attributes.value(QLatin1String("idref")).toString());
      budget.checkChapterCount(linear.size() + auxiliary.size());
    }
  }
  if (reader->hasError()) failXml(book, packageEntry, *reader);

  QStringList chapters;
  for (const QString& id : linear.isEmpty() ? auxiliary : linear) {
    const auto item = manifest.constFind(id);
    if (item == manifest.constEnd()) {
      book.failDamaged(QStringLiteral("its reading order names \"%1\", which its manifest does not list.").arg(id));
    }
    // Pictures and other non-text items in the reading order have nothing to say.
    const QString& type = item->mediaType;
    if (type != QLatin1String("application/xhtml+xml") && type != QLatin1String("text/html")) continue;
    chapters.append(resolveInside(book, base, item->href));
  }
  return chapters;
}

// The start tag's attributes as they would be written, for markup::isFurniture.
QString attributeText(const QXmlStreamAttributes& attributes) {
  QString written;
  for (const QXmlStreamAttribute& attribute : attributes) {
    written += QStringLiteral(" %1=\"%2\"").arg(attribute.name(), attribute.value());
  }
  return written;
}

// One chapter's text, within `maxLength`.
QString chapterText(const Book& book, const QByteArray& xhtml, qsizetype maxLength) {
  markup::TextCollector text(maxLength, book.name());
  SafeXmlReader reader(xhtml, book);
  int preformatted = 0;
  while (!reader->atEnd()) {
    switch (reader.next()) {
      case QXmlStreamReader::StartElement:
        if (markup::isHidden(reader->name()) ||
            markup::isFurniture(reader->name(), attributeText(reader->attributes()))) {
          reader->skipCurrentElement();
        } else {
          if (markup::isPreformatted(reader->name())) ++preformatted;
          text.addBreak(markup::breakAround(reader->name()));
        }
        break;
      case QXmlStreamReader::EndElement:
        if (markup::isPreformatted(reader->name()) && preformatted > 0) --preformatted;
        text.addBreak(markup::breakAround(reader->name()));
        break;
      case QXmlStreamReader::Characters:
        if (preformatted > 0) {
          text.addVerbatim(reader->text());
        } else {
          text.add(reader->text());
        }
        break;
      default: break;
    }
  }
  // Books in the wild hold chapters that are HTML rather than XHTML; they are read as pages.
  if (reader->hasError()) return htmlText(QString::fromUtf8(xhtml), book.name(), maxLength);
  return text.take();
}

}  // namespace

QString epubText(QByteArrayView epub, const QString& documentName, DocumentBudget& budget) {
  Book book(epub, documentName);
  const QStringList chapters = readingOrder(book, packagePath(book), budget);
  QString text;
  const qsizetype maxLength = static_cast<qsizetype>(kMaxDocumentTextBytes);
  for (const QString& chapter : chapters) {
    budget.check();
    std::optional<QByteArray> xhtml = book.read(chapter);
    if (!xhtml) {
      book.failDamaged(QStringLiteral("its reading order names \"%1\", which the book does not contain.").arg(chapter));
    }
    const QString piece = chapterText(book, *xhtml, maxLength - text.size() - 2);
    if (piece.isEmpty()) continue;
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += piece;
  }
  if (text.isEmpty()) book.fail(DocumentErrorCode::noText, QStringLiteral("has no text to read."));
  return text;
}

}  // namespace wendra
