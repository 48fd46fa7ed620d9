// From a PDF's lines to the text a listener hears, on lines made here: which hyphens at a line's
// end are joined, which lines at a page's edge are furniture, where paragraphs break.

#include <gtest/gtest.h>

#include "documents/pdf_layout.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace wendra {
namespace {

using namespace Qt::Literals::StringLiterals;

// A page of body lines 12 points apart, starting below a header row.
PdfPage page(std::initializer_list<QString> lines, double top = 100) {
  PdfPage result;
  double y = top;
  for (const QString& text : lines) {
    result.push_back({text, QRectF(50, y, 400, 10)});
    y += 12;
  }
  return result;
}

TEST(PdfLayoutTest, JoinsWordsSplitAtALineEndOnlyWhereTheDocumentSaysSo) {
  const struct {
    QString context;  // other text of the document
    QString first;    // a line ending in a hyphen
    QString second;
    QString expected;
  } cases[] = {
      {u"Nothing here."_s, u"a Debian distri-"_s, u"bution of it"_s, u"a Debian distribution of it"_s},
      // Written with its hyphen elsewhere: a compound.
      {u"A well-known name."_s, u"a well-"_s, u"known fact"_s, u"a well-known fact"_s},
      // Both halves are words of the document: a compound too.
      {u"On the command line."_s, u"the command-"_s, u"line tools"_s, u"the command-line tools"_s},
      // The joined word is used elsewhere: joined, though both halves are words too.
      {u"Some thing, something."_s, u"is some-"_s, u"thing else"_s, u"is something else"_s},
      // A capital after the break: no split word.
      {u"Nothing."_s, u"Linux-"_s, u"Based"_s, u"Linux-Based"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.toStdString());
    const QString text = pdfReadingText({page({c.context}), page({c.first, c.second})});
    EXPECT_EQ(text.section(u"\n\n"_s, 1), c.expected);
  }
}

TEST(PdfLayoutTest, DropsRunningHeadersFootersAndPageNumbers) {
  const QString bodies[][2] = {{u"Alpha starts."_s, u"Then one."_s},
                               {u"Beta follows."_s, u"Then two."_s},
                               {u"Gamma is next."_s, u"Then three."_s},
                               {u"Delta ends."_s, u"Then four."_s}};
  std::vector<PdfPage> pages;
  for (int i = 0; i < 4; ++i) {
    PdfPage p = page({bodies[i][0], u"More of it."_s, bodies[i][1]});
    p.insert(p.begin(), {QStringLiteral("The Manual %1 / 4").arg(i + 1), QRectF(50, 20, 400, 9)});  // header
    // A running title that carries the page's own number (41 on the first page).
    p.insert(p.begin() + 1, {QStringLiteral("Section %1 %2").arg(i + 7).arg(i + 41), QRectF(50, 40, 400, 9)});
    p.push_back({QString::number(i + 1), QRectF(290, 760, 10, 9)});         // a folio
    if (i == 0) p.push_back({u"The Manual"_s, QRectF(150, 300, 200, 20)});  // the title page repeats its words
    pages.push_back(std::move(p));
  }
  EXPECT_EQ(pdfReadingText(pages),
            u"Alpha starts. More of it. Then one.\n\nThe Manual\n\n"
            u"Beta follows. More of it. Then two.\n\nGamma is next. More of it. Then three.\n\n"
            u"Delta ends. More of it. Then four."_s);
}

TEST(PdfLayoutTest, BreaksParagraphsWhereTheLayoutDoes) {
  PdfPage p;
  p.push_back({u"A Heading"_s, QRectF(50, 80, 120, 16)});                        // larger type
  p.push_back({u"The first paragraph runs over"_s, QRectF(50, 100, 400, 10)});   // full width
  p.push_back({u"two lines and ends here."_s, QRectF(50, 112, 150, 10)});        // short, ends a sentence
  p.push_back({u"The second one follows at once"_s, QRectF(50, 124, 400, 10)});  // no gap
  p.push_back({u"and one after a gap."_s, QRectF(50, 136, 400, 10)});
  p.push_back({u"A   third,    spaced   out."_s, QRectF(50, 170, 400, 10)});  // gap
  p.push_back({u"• a first item that runs on"_s, QRectF(50, 182, 400, 10)});  // a list item
  p.push_back({u"and on"_s, QRectF(60, 194, 100, 10)});
  p.push_back({u"• a second item"_s, QRectF(50, 206, 150, 10)});
  // A table of contents: the entries' leaders and page numbers go, a chapter's number without a
  // leader too, and each entry is a sentence of its own.
  p.push_back({u"1 Tutorials 1"_s, QRectF(50, 232, 400, 10)});
  p.push_back({u"1.1 Console basics . . . . . . . . . . 12"_s, QRectF(50, 244, 400, 10)});
  p.push_back({u"1.2 The shell prompt . . . . . . . . . . 13"_s, QRectF(50, 256, 400, 10)});
  p.push_back({u"1.3 Unix-like filesystem. . . . . . . . . . ix"_s, QRectF(50, 268, 400, 10)});
  EXPECT_EQ(pdfReadingText({p}),
            u"A Heading\n\nThe first paragraph runs over two lines and ends here.\n\n"
            u"The second one follows at once and one after a gap.\n\nA third, spaced out.\n\n"
            u"• a first item that runs on and on\n\n• a second item\n\n1 Tutorials\n\n"
            u"1.1 Console basics\n\n1.2 The shell prompt\n\n1.3 Unix-like filesystem"_s);
}

}  // namespace
}  // namespace wendra
