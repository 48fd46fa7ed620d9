#include "documents/markdown_text.h"

#include <md4c.h>

#include <exception>

#include "documents/html_text.h"
#include "documents/markup_text.h"

namespace wendra {

namespace {

using markup::Break;

// md4c calls back into C; an exception must not cross its frames, so the first one is kept here,
// the parse is aborted, and it is thrown again once md_parse has returned.
struct Reader {
  markup::TextCollector text;
  QString documentName;
  qsizetype maxLength;
  int codeBlocks = 0;  // inside a fenced or indented code block, collected whole into `code`
  int htmlBlocks = 0;  // inside a block of raw HTML, collected whole into `html`
  QString code;
  QString html;
  std::exception_ptr failure;
};

QString fromUtf8(const MD_CHAR* text, MD_SIZE size) { return QString::fromUtf8(text, static_cast<qsizetype>(size)); }

// The element name of an inline tag such as "<br>" or "<br/>", or an empty string.
QString tagName(const QString& tag) {
  qsizetype end = 1;
  while (end < tag.size() && tag[end].isLetterOrNumber()) ++end;
  return tag.startsWith(QChar('<')) ? tag.mid(1, end - 1) : QString();
}

template <typename Body>
int guarded(Reader& reader, Body body) {
  try {
    body();
    return 0;
  } catch (...) {
    reader.failure = std::current_exception();
    return 1;  // non-zero aborts the parse
  }
}

int enterBlock(MD_BLOCKTYPE type, void*, void* userdata) {
  auto& reader = *static_cast<Reader*>(userdata);
  return guarded(reader, [&] {
    switch (type) {
      case MD_BLOCK_CODE: ++reader.codeBlocks; break;
      case MD_BLOCK_HTML: ++reader.htmlBlocks; break;
      case MD_BLOCK_DOC: return;
      default: break;
    }
    reader.text.addBreak(Break::paragraph);
  });
}

int leaveBlock(MD_BLOCKTYPE type, void*, void* userdata) {
  auto& reader = *static_cast<Reader*>(userdata);
  return guarded(reader, [&] {
    if (type == MD_BLOCK_CODE && --reader.codeBlocks == 0) {
      // Whole, since md4c hands a line's indentation and its text over separately.
      reader.text.addVerbatim(reader.code);
      reader.code.clear();
    }
    if (type == MD_BLOCK_HTML && --reader.htmlBlocks == 0) {
      // A block of HTML (a comment, a <details>, a table written as HTML) reads as a page does.
      const QString blockText = htmlText(reader.html, reader.documentName, reader.maxLength);
      reader.html.clear();
      reader.text.addBreak(Break::paragraph);
      reader.text.add(blockText);
    }
    reader.text.addBreak(Break::paragraph);
  });
}

int enterSpan(MD_SPANTYPE, void*, void*) { return 0; }
int leaveSpan(MD_SPANTYPE, void*, void*) { return 0; }

int readText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
  auto& reader = *static_cast<Reader*>(userdata);
  return guarded(reader, [&] {
    switch (type) {
      case MD_TEXT_NORMAL:
      case MD_TEXT_LATEXMATH: reader.text.add(fromUtf8(text, size)); break;
      case MD_TEXT_CODE:
        if (reader.codeBlocks > 0) {
          reader.code += fromUtf8(text, size);
        } else {
          reader.text.add(fromUtf8(text, size));
        }
        break;
      case MD_TEXT_NULLCHAR: reader.text.add(QStringView(u"\uFFFD")); break;
      case MD_TEXT_BR: reader.text.addBreak(Break::line); break;
      case MD_TEXT_SOFTBR: reader.text.add(QStringView(u" ")); break;
      // "&amp;", "&#8212;": what the reference stands for, as in a page.
      case MD_TEXT_ENTITY: reader.text.add(htmlText(fromUtf8(text, size), reader.documentName, 16)); break;
      case MD_TEXT_HTML:
        // A block's HTML is read as a whole when it ends; an inline tag is no text, but a <br>
        // breaks the line.
        if (reader.htmlBlocks > 0) {
          reader.html += fromUtf8(text, size);
        } else if (markup::breakAround(tagName(fromUtf8(text, size))) == Break::line) {
          reader.text.addBreak(Break::line);
        }
        break;
    }
  });
}

}  // namespace

QString markdownText(QByteArrayView markdown, const QString& documentName, qsizetype maxLength) {
  Reader reader{markup::TextCollector(maxLength, documentName), documentName, maxLength, 0, 0, {}, {}, {}};
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_DIALECT_GITHUB;
  parser.enter_block = enterBlock;
  parser.leave_block = leaveBlock;
  parser.enter_span = enterSpan;
  parser.leave_span = leaveSpan;
  parser.text = readText;
  md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &reader);
  if (reader.failure) std::rethrow_exception(reader.failure);
  return reader.text.take();
}

}  // namespace wendra
