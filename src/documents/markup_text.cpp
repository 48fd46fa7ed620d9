/*
 * Sorts element names into those that break, hide or mark navigation, resolves a small table of
 * named references, and implements TextCollector, which turns pieces of text into tidy plain text.
 * White space and breaks are never written when they arrive: they are only recorded as pending,
 * and separate() writes the strongest of them just before the next visible character, so the text
 * neither starts nor ends with a separator. Preformatted text is buffered one line at a time in
 * verbatimLine_, and any add, addBreak or take flushes that line first. check() runs after every
 * growth of the text.
 */
#include "documents/markup_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "documents/document_loader.h"

namespace wendra::markup {

namespace {

// Case-insensitive comparison against each candidate, stopping at the first match; an empty list
// gives false.
bool isOneOf(QStringView name, std::initializer_list<const char16_t*> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char16_t* candidate) { return name.compare(candidate, Qt::CaseInsensitive) == 0; });
}

struct NamedCharacter {
  const char16_t* name;
  char16_t character;
};

// The references that occur in real pages and books; HTML's full table has over two thousand.
constexpr std::array<NamedCharacter, 32> kNamedCharacters{{
    {u"amp", u'&'},         {u"lt", u'<'},          {u"gt", u'>'},         {u"quot", u'"'},
    {u"apos", u'\''},       {u"nbsp", u'\u00A0'},   {u"shy", u'\u00AD'},   {u"ndash", u'\u2013'},
    {u"mdash", u'\u2014'},  {u"hellip", u'\u2026'}, {u"lsquo", u'\u2018'}, {u"rsquo", u'\u2019'},
    {u"sbquo", u'\u201A'},  {u"ldquo", u'\u201C'},  {u"rdquo", u'\u201D'}, {u"bdquo", u'\u201E'},
    {u"laquo", u'\u00AB'},  {u"raquo", u'\u00BB'},  {u"copy", u'\u00A9'},  {u"reg", u'\u00AE'},
    {u"trade", u'\u2122'},  {u"euro", u'\u20AC'},   {u"pound", u'\u00A3'}, {u"yen", u'\u00A5'},
    {u"cent", u'\u00A2'},   {u"deg", u'\u00B0'},    {u"times", u'\u00D7'}, {u"divide", u'\u00F7'},
    {u"middot", u'\u00B7'}, {u"bull", u'\u2022'},   {u"sect", u'\u00A7'},  {u"para", u'\u00B6'},
}};

}  // namespace

Break breakAround(QStringView name) {
  if (isOneOf(name, {u"br", u"option"})) return Break::line;
  if (isOneOf(name, {u"p",       u"div",     u"h1",      u"h2",     u"h3",         u"h4",         u"h5",    u"h6",
                     u"ul",      u"ol",      u"dl",      u"li",     u"dt",         u"dd",         u"table", u"tr",
                     u"td",      u"th",      u"caption", u"figure", u"figcaption", u"blockquote", u"pre",   u"hr",
                     u"section", u"article", u"aside",   u"header", u"footer",     u"nav",        u"main",  u"address",
                     u"body",    u"summary", u"details", u"legend"})) {
    return Break::paragraph;
  }
  return Break::none;
}

bool isHidden(QStringView name) {
  return isOneOf(name, {u"head", u"title", u"script", u"style", u"template", u"noscript", u"svg", u"math"});
}

// The markers are looked for as substrings anywhere in the attribute text, ignoring case, so any
// attribute value containing "navheader" counts.
bool isFurniture(QStringView name, QStringView attributes) {
  if (name.compare(u"nav", Qt::CaseInsensitive) == 0) return true;
  for (const char16_t* marker : {u"navheader", u"navfooter", u"role=\"navigation\"", u"role='navigation'"}) {
    if (attributes.contains(QStringView(marker), Qt::CaseInsensitive)) return true;
  }
  return false;
}

bool isPreformatted(QStringView name) { return isOneOf(name, {u"pre", u"listing", u"plaintext", u"textarea"}); }

// A linear, case-sensitive search of the 32 entries: "AMP" or "Nbsp" gives an empty string.
QString namedCharacter(QStringView name) {
  for (const NamedCharacter& entry : kNamedCharacters) {
    if (name == QStringView(entry.name)) return QString(QChar(entry.character));
  }
  return {};
}

TextCollector::TextCollector(qsizetype maxLength, QString documentName)
    : maxLength_(maxLength), documentName_(std::move(documentName)) {}

void TextCollector::add(QStringView text) {
  flushVerbatimLine();
  for (QChar c : text) {
    // Only a flag is set, so a run of white space becomes at most one space, and white space
    // before any text is never written.
    if (c.isSpace()) {
      pendingSpace_ = true;
    } else if (c != QChar(0x00AD)) {  // a soft hyphen only marks where a word may be split
      append(c);
    }
  }
}

void TextCollector::addVerbatim(QStringView text) {
  // Collected a line at a time: markup hands a line over in pieces (a highlighted word, the
  // spaces between), and only the line's end decides what trailing white space to drop.
  for (QChar c : text) {
    if (c == '\n') {
      flushVerbatimLine();
      // Counted only once text exists, so blank lines at the start of a block add nothing. For
      // "a\n\nb" the count reaches 2 before "b" is flushed, and separate() then writes "a\n\nb";
      // with a single newline it writes "a\nb".
      if (!text_.isEmpty()) ++verbatimNewlines_;
    } else if (c == '\t') {
      verbatimLine_ += QChar(' ');
    } else if (c != QChar(0x00AD) && c != '\r') {
      verbatimLine_ += c;
    }
  }
}

void TextCollector::flushVerbatimLine() {
  QStringView line(verbatimLine_);
  while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
  // The text never starts with white space, even when a code block's first line is indented.
  while (text_.isEmpty() && !line.isEmpty() && line.front().isSpace()) line = line.mid(1);
  if (!line.isEmpty()) {
    separate();
    text_ += line;
    check();
  }
  verbatimLine_.clear();
}

void TextCollector::addBreak(Break kind) {
  if (kind == Break::none) return;  // an inline element inside a preformatted line keeps it whole
  flushVerbatimLine();
  // The enum runs none < line < paragraph, so a line break followed by a paragraph break leaves a
  // paragraph break pending, and a paragraph break followed by a line break stays a paragraph
  // break.
  if (static_cast<int>(kind) > static_cast<int>(pendingBreak_)) pendingBreak_ = kind;
}

void TextCollector::separate() {
  Break kind = pendingBreak_;
  // Newlines counted in preformatted text can raise the pending break: two or more make a
  // paragraph break, and one makes a line break only where no break is pending.
  if (verbatimNewlines_ > 1) kind = Break::paragraph;
  if (verbatimNewlines_ == 1 && kind == Break::none) kind = Break::line;
  // Nothing is written before the first text, so leading breaks and spaces are dropped.
  if (!text_.isEmpty()) {
    if (kind == Break::paragraph) {
      text_ += QStringLiteral("\n\n");
    } else if (kind == Break::line) {
      text_ += QChar('\n');
    } else if (pendingSpace_) {
      text_ += QChar(' ');
    }
  }
  pendingBreak_ = Break::none;
  pendingSpace_ = false;
  verbatimNewlines_ = 0;
}

void TextCollector::append(QChar c) {
  separate();
  text_ += c;
  check();
}

void TextCollector::check() {
  // Runs after each character or line is added, so it throws as soon as the size passes maxLength;
  // with a maxLength of 0, the first character throws.
  if (text_.size() > maxLength_) {
    throw documentError(DocumentErrorCode::tooLarge,
                        QStringLiteral("\"%1\" holds more than %2 characters of text, more than can be opened at once.")
                            .arg(documentName_)
                            .arg(maxLength_)
                            .toStdString());
  }
}

// Flushes the last preformatted line, discards any trailing breaks and spaces, and leaves the
// collector empty so it can be used again.
QString TextCollector::take() {
  flushVerbatimLine();
  pendingBreak_ = Break::none;
  pendingSpace_ = false;
  verbatimNewlines_ = 0;
  return std::exchange(text_, QString());
}

}  // namespace wendra::markup
