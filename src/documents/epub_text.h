#pragma once
// The text of an EPUB book: its chapters in reading order (the package document's spine, linear
// items only unless there are no others), each chapter's XHTML reduced to text as a page is
// (markup_text.h), chapters separated by a blank line.
//
// The book is a ZIP archive read from memory with libzip and never unpacked to disk: entries are
// looked up by name inside the archive, and a name that would climb out of it ("../x", "/x", a
// URL) is refused. Each entry is read only up to a bound (a zip bomb stops there, whatever its
// headers claim), and so is the sum of the entries read. The XML (container, package document,
// chapters) is read with QXmlStreamReader, which loads no external DTD or file; a document that
// declares entities is refused before any of them could be expanded. A chapter that is not
// well-formed XML is read with the forgiving HTML reader instead. Stateless; any thread.

#include <QByteArrayView>
#include <QString>

#include "documents/document_budget.h"

namespace wendra {

// The text of the book whose file bytes are `epub`. Throws an "App.DocumentError" naming
// `documentName`: unreadable (not a ZIP, no container, a damaged package document, a reading
// order that names a missing file), unsafe (entities, a path out of the book), tooLarge (an entry
// or the text over the limits of document_loader.h), tooComplex or cancelled (`budget`) or noText.
QString epubText(QByteArrayView epub, const QString& documentName, DocumentBudget& budget);

}  // namespace wendra
