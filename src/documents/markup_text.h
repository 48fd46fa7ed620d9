#pragma once
// What HTML pages and EPUB chapters have in common on their way to plain text: which elements
// break the text into paragraphs or lines, which hold no readable text at all, the named
// character references understood, and a collector that turns a stream of text pieces and breaks
// into tidy text (white space collapsed as a browser does, at most one blank line in a row).
// Used by htmlText and epubText only. Stateless apart from each collector; any thread.

#include <QString>
#include <QStringView>

namespace wendra::markup {

// How an element separates what is around it (names compared in lower case).
enum class Break { none, line, paragraph };
Break breakAround(QStringView elementName);

// Elements whose content is never read aloud: scripts, styles, the page's head and the like.
bool isHidden(QStringView elementName);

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
  // A break between blocks; consecutive breaks merge into the largest.
  void addBreak(Break kind);
  qsizetype size() const { return text_.size(); }
  QString take();

 private:
  void append(QChar c);

  qsizetype maxLength_;
  QString documentName_;
  QString text_;
  bool pendingSpace_ = false;
  Break pendingBreak_ = Break::none;
};

}  // namespace wendra::markup
