#include "documents/html_text.h"

#include <QStringDecoder>

#include "documents/markup_text.h"

namespace wendra {

namespace {

bool isNameCharacter(QChar c) { return c.isLetterOrNumber() || c == '-' || c == '_' || c == ':'; }

// Where `needle` next starts at or after `from`, ignoring case, or the end of `html`.
qsizetype findFrom(QStringView html, qsizetype from, QStringView needle) {
  const qsizetype at = html.indexOf(needle, from, Qt::CaseInsensitive);
  return at < 0 ? html.size() : at;
}

// The character reference starting at html[at] == '&': what it stands for and its length, or an
// empty replacement when it is none (the '&' then stands for itself).
struct Reference {
  QString replacement;
  qsizetype length = 0;
};

Reference readReference(QStringView html, qsizetype at) {
  constexpr qsizetype kLongest = 12;  // "&#x0010FFFF;" and the longest name in the table fit
  // Looked for within reach only, so a page full of bare '&' stays a linear scan.
  const qsizetype semicolon = html.mid(at + 1, kLongest).indexOf(QChar(';'));
  if (semicolon < 0) return {};
  const qsizetype end = at + 1 + semicolon;
  const QStringView body = html.mid(at + 1, end - at - 1);
  if (body.startsWith(QChar('#'))) {
    bool ok = false;
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const uint code = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    if (!ok) return {};
    // NUL, surrogates and values past Unicode become the replacement character, as browsers do.
    const bool valid = code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    const char32_t scalar = valid ? static_cast<char32_t>(code) : U'\uFFFD';
    return {QString::fromUcs4(&scalar, 1), end - at + 1};
  }
  const QString named = markup::namedCharacter(body);
  if (named.isEmpty()) return {};
  return {named, end - at + 1};
}

// Where the element whose start tag ends just before `from` ends: after its matching end tag (elements
// of the same name inside it counted), or the end of `html`. Visits each '<' once.
qsizetype skipElement(QStringView html, qsizetype from, QStringView name) {
  int depth = 1;
  qsizetype i = from;
  while (depth > 0) {
    const qsizetype open = html.indexOf(QChar('<'), i);
    if (open < 0) return html.size();
    const bool closing = open + 1 < html.size() && html[open + 1] == '/';
    const qsizetype nameStart = open + (closing ? 2 : 1);
    const qsizetype nameEnd = nameStart + name.size();
    if (html.mid(nameStart, name.size()).compare(name, Qt::CaseInsensitive) != 0 ||
        (nameEnd < html.size() && isNameCharacter(html[nameEnd]))) {
      i = open + 1;
      continue;
    }
    const qsizetype close = html.indexOf(QChar('>'), nameEnd);
    if (close < 0) return html.size();
    if (closing) {
      --depth;
    } else if (html[close - 1] != '/') {
      ++depth;
    }
    i = close + 1;
  }
  return i;
}

}  // namespace

QString htmlText(QStringView html, const QString& documentName, qsizetype maxLength) {
  markup::TextCollector text(maxLength, documentName);
  qsizetype i = 0;
  qsizetype runStart = 0;  // the plain text not yet handed to the collector starts here
  int preformatted = 0;    // open <pre> elements around the text
  auto add = [&](QStringView piece) {
    if (preformatted > 0) {
      text.addVerbatim(piece);
    } else {
      text.add(piece);
    }
  };
  auto flush = [&](qsizetype end) {
    if (end > runStart) add(html.mid(runStart, end - runStart));
  };
  while (i < html.size()) {
    const QChar c = html[i];
    if (c == '&') {
      const Reference reference = readReference(html, i);
      if (reference.length == 0) {
        ++i;
        continue;
      }
      flush(i);
      add(reference.replacement);
      i += reference.length;
      runStart = i;
      continue;
    }
    if (c != '<' || i + 1 >= html.size()) {
      ++i;
      continue;
    }
    const QChar next = html[i + 1];
    if (next == '!' || next == '?') {
      flush(i);
      // A comment runs to "-->"; a doctype, a CDATA section or a processing instruction to '>'.
      if (html.mid(i, 4) == QLatin1String("<!--")) {
        const qsizetype end = findFrom(html, i + 4, u"-->");
        i = qMin(html.size(), end + 3);
      } else {
        const qsizetype end = findFrom(html, i + 2, u">");
        i = qMin(html.size(), end + 1);
      }
      runStart = i;
      continue;
    }
    const bool closing = next == '/';
    qsizetype nameStart = i + (closing ? 2 : 1);
    qsizetype nameEnd = nameStart;
    // A tag name starts with a letter: "a < b" and "<3" are text.
    if (nameStart < html.size() && html[nameStart].isLetter()) {
      while (nameEnd < html.size() && isNameCharacter(html[nameEnd])) ++nameEnd;
    }
    if (nameEnd == nameStart) {
      ++i;
      continue;
    }
    flush(i);
    const QStringView name = html.mid(nameStart, nameEnd - nameStart);
    // The tag ends at the first '>' outside a quoted attribute value.
    qsizetype end = nameEnd;
    QChar quote;
    for (; end < html.size(); ++end) {
      const QChar t = html[end];
      if (!quote.isNull()) {
        if (t == quote) quote = QChar();
      } else if (t == '"' || t == '\'') {
        quote = t;
      } else if (t == '>') {
        break;
      }
    }
    i = qMin(html.size(), end + 1);
    text.addBreak(markup::breakAround(name));
    const bool selfClosing = end > 0 && end < html.size() && html[end - 1] == '/';
    if (!closing && !selfClosing && markup::isHidden(name)) {
      // Skipped whole, up to its closing tag (a script's "<b>" is no tag).
      const QString closeTag = QStringLiteral("</") + name.toString();
      const qsizetype close = findFrom(html, i, closeTag);
      i = qMin(html.size(), findFrom(html, close, u">") + 1);
    } else if (!closing && !selfClosing && markup::isFurniture(name, html.mid(nameEnd, end - nameEnd))) {
      i = skipElement(html, i, name);
    } else if (markup::isPreformatted(name)) {
      if (!closing && !selfClosing) {
        ++preformatted;
      } else if (closing && preformatted > 0) {
        --preformatted;
      }
    }
    runStart = i;
  }
  flush(html.size());
  return text.take();
}

QString decodeHtml(QByteArrayView bytes) {
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  return decoder.decode(bytes);
}

}  // namespace wendra
