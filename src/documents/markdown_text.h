#pragma once
// The text of a Markdown file as a listener hears it, parsed with md4c (CommonMark with GitHub's
// tables, strikethrough, task lists and bare links): headings, paragraphs, list items and table
// cells each a paragraph of their own (markup_text.h), emphasis and code spans as their words,
// links by their text and never their address, images by their alternative text, code blocks
// line for line, raw HTML read as a page is (htmlText) and character references replaced. No
// "#", "*", "|" or "----" of the syntax is left. Stateless; any thread.

#include <QByteArrayView>
#include <QString>

namespace wendra {

// The text of the UTF-8 Markdown `markdown`. Throws the "App.DocumentError" tooLarge Error (naming
// `documentName`) when the text would pass `maxLength` UTF-16 units.
QString markdownText(QByteArrayView markdown, const QString& documentName, qsizetype maxLength);

}  // namespace wendra
