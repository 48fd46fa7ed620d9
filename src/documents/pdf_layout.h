#pragma once
// From a PDF's lines, as poppler lays them out in reading order, to the text a careful reader
// would read aloud:
//   - running headers and footers go: a line at the top or bottom of its page that repeats on many
//     pages (numbers aside: "Debian Reference ii", "Chapter 3 41"), or that carries the page's
//     own number in the sequence the pages are numbered in, or that is nothing but a page number;
//   - dot leaders of a table of contents go, with the page number after them, and each entry is a
//     sentence of its own;
//   - lines become paragraphs where the layout shows one ends: a gap wider than the line spacing,
//     a change of type size (a heading), a short line that ends a sentence, a new column; inside a
//     paragraph lines are joined by one space, and a paragraph goes on across a page break when it
//     stopped mid-sentence;
//   - a word split by a hyphen at the end of a line is joined again ("distri- bution") unless the
//     document shows the hyphen belongs to it ("well-known" written so elsewhere, or both halves
//     words of their own), and runs of layout spaces become one space.
// Paragraphs are separated by a blank line, so each ends with a pause when spoken. Pure; any thread.

#include <vector>

#include <QRectF>
#include <QString>

namespace wendra {

struct PdfLine {
  QString text;  // the line's words, each followed by a space where poppler saw one
  QRectF box;    // in points, y growing downwards
};

using PdfPage = std::vector<PdfLine>;

QString pdfReadingText(const std::vector<PdfPage>& pages);

}  // namespace wendra
