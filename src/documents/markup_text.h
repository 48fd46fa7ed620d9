#pragma once
// What HTML pages, EPUB chapters and Markdown files have in common on their way to plain text:
// which elements break the text into paragraphs or lines, which hold no readable text at all, the
// named character references understood, and a collector that turns a stream of text pieces and
// breaks into tidy text (white space collapsed as a browser does, at most one blank line in a
// row, preformatted text kept line for line).
//
// Every block a listener hears as a unit of its own (a heading, a paragraph, a list item, a table
// cell, a caption) is a paragraph of the text: the chunker never joins text across a blank line,
// so each ends with a pause, as a sentence does, whether or not it ends with a full stop.
// Used by htmlText, epubText and markdownText only. Stateless apart from each collector; any thread.

#include <QString>
#include <QStringView>

namespace wendra::markup {

// How an element separates what is around it (names compared in lower case).
enum class Break { none, line, paragraph };
Break breakAround(QStringView elementName);

// Elements whose content is never read aloud: scripts, styles, the page's head and the like.
bool isHidden(QStringView elementName);

// Elements that are the site's or the book's navigation rather than its text: <nav>, anything
// marked role="navigation", and the "Prev / Up / Next" bars that DocBook puts above and below every
// page (class navheader and navfooter), which repeat the chapter's title before its own heading.
// `attributes` is the start tag's text after the element's name.
bool isFurniture(QStringView elementName, QStringView attributes);

// Elements whose text keeps its line breaks and spaces (<pre>).
bool isPreformatted(QStringView elementName);

// The character a named reference such as "amp" or "nbsp" stands for (a fixed table of the common
// ones; each stands for one character, so no reference can grow the text), or an empty string.
QString namedCharacter(QStringView name);

// The text collected so far, with a bound: once it would pass `maxLength` UTF-16 units, add()
// throws the "App.DocumentError" tooLarge Error naming `documentName`.
class TextCollector {
 public:
  TextCollector(qsizetype maxLength, QString documentName);

  // Text as it stands in the markup: runs of white space count as one space.
  void add(QStringView text);
  // Preformatted text (a code block, <pre>): its line breaks and spaces kept as they are, only
  // trailing spaces on a line dropped. Lines of nothing but spaces become empty lines, so they
  // never read as a paragraph break in the middle of a block; a blank line stays one.
  void addVerbatim(QStringView text);
  // A break between blocks; consecutive breaks merge into the largest.
  void addBreak(Break kind);
  qsizetype size() const { return text_.size(); }
  QString take();

 private:
  void separate();  // what goes between the text so far and the next character
  void flushVerbatimLine();
  void append(QChar c);
  void check();

  qsizetype maxLength_;
  QString documentName_;
  QString text_;
  bool pendingSpace_ = false;
  Break pendingBreak_ = Break::none;
  int verbatimNewlines_ = 0;  // line breaks of preformatted text since its last line
  QString verbatimLine_;      // the preformatted line being collected
};

}  // namespace wendra::markup
