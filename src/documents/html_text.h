#pragma once
// The text content of an HTML page, as a reader would hear it: tags dropped, scripts, styles and
// the head left out, blocks (paragraphs, headings, list items) separated by line breaks, white
// space collapsed, character references replaced (numeric ones, and the named ones of
// markup::namedCharacter; others stay as written). A forgiving single pass over the characters,
// linear in the input whatever its markup: unclosed tags and comments simply run to the end.
// Never loads anything the page refers to. Stateless; any thread.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace wendra {

// The text of `html`. Throws the "App.DocumentError" tooLarge Error (naming `documentName`) when
// the text would pass `maxLength` UTF-16 units.
QString htmlText(QStringView html, const QString& documentName, qsizetype maxLength);

// The page's bytes decoded by its byte-order mark or <meta charset>, UTF-8 when it names neither
// (or names an encoding this system does not know).
QString decodeHtml(QByteArrayView bytes);

}  // namespace wendra
