#include "documents/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace wendra {

namespace {

// A line at the edge of so many pages (and at least three) is the document's furniture.
constexpr double kRepeatedShare = 0.25;
constexpr int kMinRepeats = 3;
// Running headers are short; a long line at the top of a page is text.
constexpr qsizetype kLongestRunningLine = 100;

struct Line {
  QString text;
  QRectF box;
  bool tableOfContents = false;  // had a dot leader: an entry of its own
};

QString collapsedSpaces(const QString& text) { return text.simplified(); }

bool isRomanNumeral(QStringView word) {
  if (word.isEmpty()) return false;
  return std::all_of(word.begin(), word.end(), [](QChar c) { return QStringView(u"ivxlcdmIVXLCDM").contains(c); });
}

// What a line says with its numbers left out: "Debian Reference ii", "Debian Reference 12 / 261"
// and "Debian Reference 13" are the same running header.
QString furnitureKey(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("\\d+"));
  static const QRegularExpression numberRun(QStringLiteral("#(?:\\s*(?:/|of|-|–|\\.)?\\s*#)+"));
  QStringList words = text.toLower().split(QChar(' '), Qt::SkipEmptyParts);
  for (QString& word : words) {
    if (isRomanNumeral(word)) word = QStringLiteral("#");
  }
  return words.join(QChar(' ')).replace(digits, QStringLiteral("#")).replace(numberRun, QStringLiteral("#"));
}

bool isPageNumberKey(const QString& key) {
  static const QRegularExpression pageNumber(QStringLiteral("^[-–—\\s]*(page\\s*)?#[-–—\\s]*$"));
  return pageNumber.match(key).hasMatch();
}

// The whole numbers a line holds as words of their own ("12" in "Chapter 3 12").
std::vector<int> numbersIn(const QString& text) {
  std::vector<int> numbers;
  for (const QString& word : text.split(QChar(' '), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int value = word.size() <= 5 ? word.toInt(&ok) : 0;
    if (ok && value >= 0) numbers.push_back(value);
  }
  return numbers;
}

// The lines of each page at its top and bottom edge: those on the two highest and the two lowest
// rows of text.
std::vector<std::vector<bool>> edgeLines(const std::vector<std::vector<Line>>& pages) {
  std::vector<std::vector<bool>> edges;
  for (const auto& page : pages) {
    std::set<int> rows;
    for (const Line& line : page) rows.insert(static_cast<int>(std::lround(line.box.center().y())));
    std::set<int> edgeRows;
    auto it = rows.begin();
    for (int i = 0; i < 2 && it != rows.end(); ++i) edgeRows.insert(*it++);
    auto back = rows.rbegin();
    for (int i = 0; i < 2 && back != rows.rend(); ++i) edgeRows.insert(*back++);
    std::vector<bool> isEdge;
    for (const Line& line : page) {
      isEdge.push_back(line.text.size() <= kLongestRunningLine &&
                       edgeRows.count(static_cast<int>(std::lround(line.box.center().y()))) > 0);
    }
    edges.push_back(std::move(isEdge));
  }
  return edges;
}

// Drops the running headers and footers.
void dropFurniture(std::vector<std::vector<Line>>& pages) {
  const std::vector<std::vector<bool>> edges = edgeLines(pages);
  qsizetype pagesWithText = 0;
  QHash<QString, QSet<int>> pagesOfKey;
  std::map<int, QSet<int>> pagesOfOffset;  // printed number − page index → the pages showing it
  for (int p = 0; p < static_cast<int>(pages.size()); ++p) {
    if (!pages[p].empty()) ++pagesWithText;
    for (std::size_t i = 0; i < pages[p].size(); ++i) {
      if (!edges[p][i]) continue;
      pagesOfKey[furnitureKey(pages[p][i].text)].insert(p);
      for (int number : numbersIn(pages[p][i].text)) pagesOfOffset[number - p].insert(p);
    }
  }
  const qsizetype enough =
      std::max<qsizetype>(kMinRepeats, static_cast<qsizetype>(std::ceil(kRepeatedShare * pagesWithText)));
  std::optional<int> pageOffset;
  qsizetype bestCount = 0;
  for (const auto& [offset, onPages] : pagesOfOffset) {
    if (onPages.size() >= enough && onPages.size() > bestCount) {
      pageOffset = offset;
      bestCount = onPages.size();
    }
  }
  for (int p = 0; p < static_cast<int>(pages.size()); ++p) {
    std::vector<Line> kept;
    QSet<QString> dropped;  // a title page repeats its running header's words once more: kept
    for (std::size_t i = 0; i < pages[p].size(); ++i) {
      const Line& line = pages[p][i];
      if (edges[p][i]) {
        const QString key = furnitureKey(line.text);
        const std::vector<int> numbers = numbersIn(line.text);
        const bool furniture =
            isPageNumberKey(key) || pagesOfKey.value(key).size() >= enough ||
            (pageOffset && std::find(numbers.begin(), numbers.end(), *pageOffset + p) != numbers.end());
        if (furniture && !dropped.contains(key)) {
          dropped.insert(key);
          continue;
        }
      }
      kept.push_back(line);
    }
    pages[p] = std::move(kept);
  }
}

// Removes a dot leader and the page number after it; true when there was one.
bool dropLeader(QString& text) {
  static const QRegularExpression leader(QStringLiteral("\\s*(?:[.·…]\\s?){4,}\\s*(?:\\d+|[ivxlcdm]+)?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = leader.match(text);
  if (!match.hasMatch()) return false;
  text.truncate(match.capturedStart());
  return true;
}

bool isLetter(QChar c) { return c.isLetter(); }

// What the document's own spelling says about hyphens: the words it uses whole, and the
// compounds it writes with a hyphen in the middle of a line.
struct Spelling {
  QSet<QString> words;
  QSet<QString> compounds;

  explicit Spelling(const std::vector<std::vector<Line>>& pages) {
    static const QRegularExpression token(QStringLiteral("[\\p{L}]+(?:-[\\p{L}]+)*"));
    static const QRegularExpression splitEnd(QStringLiteral("[\\p{L}]+-$"));
    bool splitBefore = false;  // the line before ended in a split word: this one's first word is its tail
    for (const auto& page : pages) {
      for (const Line& line : page) {
        // The halves of a split word are not the document's spelling: they are what is in question.
        QString text = line.text;
        const bool splitAfter = text.contains(splitEnd);
        if (splitAfter) text.remove(splitEnd);
        bool first = true;
        for (auto it = token.globalMatch(text); it.hasNext();) {
          const QRegularExpressionMatch match = it.next();
          if (first && splitBefore && match.capturedStart() == 0) {
            first = false;
            continue;
          }
          first = false;
          const QString word = match.captured().toLower();
          (word.contains(QChar('-')) ? compounds : words).insert(word);
        }
        splitBefore = splitAfter;
      }
    }
  }

  // Whether "head-" at a line's end and "tail…" at the next line's start are one word.
  bool joins(const QString& head, const QString& tail) const {
    const QString first = head.toLower();
    const QString second = tail.toLower();
    if (words.contains(first + second)) return true;
    if (compounds.contains(first + QChar('-') + second)) return false;
    if (words.contains(first) && words.contains(second)) return false;
    return true;
  }
};

// The letters at the end of `text` before its final hyphen ("distri" of "a distri-"), and the
// letters at the start of `text` ("bution" of "bution of").
QString trailingWord(const QString& text) {
  qsizetype start = text.size() - 1;  // the hyphen
  while (start > 0 && isLetter(text[start - 1])) --start;
  return text.mid(start, text.size() - 1 - start);
}
QString leadingWord(const QString& text) {
  qsizetype end = 0;
  while (end < text.size() && isLetter(text[end])) ++end;
  return text.left(end);
}

// Appends `next` to the paragraph `text`, joining a word split at the line's end.
void appendLine(QString& text, const QString& next, const Spelling& spelling) {
  if (text.isEmpty()) {
    text = next;
    return;
  }
  if (text.endsWith(QChar('-')) && text.size() > 1 && isLetter(text[text.size() - 2]) && !next.isEmpty() &&
      next[0].isLower()) {
    const QString head = trailingWord(text);
    const QString tail = leadingWord(next);
    if (!tail.isEmpty() && spelling.joins(head, tail)) {
      text.chop(1);
      text += next;
      return;
    }
    text += next;  // a real hyphen: "well-" "known" stays "well-known"
    return;
  }
  // "Linux-" before "Based": a compound broken after its hyphen.
  if (text.endsWith(QChar('-')) && text.size() > 1 && isLetter(text[text.size() - 2]) && !next.isEmpty() &&
      next[0].isUpper()) {
    text += next;
    return;
  }
  text += QChar(' ');
  text += next;
}

bool endsSentence(const QString& text) {
  if (text.isEmpty()) return true;
  const QChar last = text.back();
  return last == '.' || last == '!' || last == '?' || last == ':' || last == QChar(0x2026);
}

bool startsWithBullet(const QString& text) {
  if (text.isEmpty()) return false;
  if (QStringView(u"•◦▪▫‣⁃●○■□➢✓").contains(text[0])) return true;
  return text.size() > 1 && (text[0] == '-' || text[0] == '*' || text[0] == QChar(0x2013)) && text[1] == ' ';
}

// Whether a new paragraph starts at `line`, given the line before it on the same page.
bool startsParagraph(const Line& previous, const Line& line, double typicalWidth) {
  if (previous.tableOfContents || line.tableOfContents) return true;
  // A bulleted list item starts a sentence of its own, however close the lines sit.
  if (startsWithBullet(line.text)) return true;
  const double height = std::min(previous.box.height(), line.box.height());
  if (height <= 0) return false;
  // A new column, or a line placed above the previous one.
  if (line.box.top() < previous.box.top() - height / 2) return true;
  // More space between the lines than between the lines of a paragraph.
  if (line.box.top() - previous.box.bottom() > 0.6 * height) return true;
  // Type of another size: a heading, a caption, a footnote.
  if (std::abs(line.box.height() - previous.box.height()) > 0.15 * std::max(previous.box.height(), line.box.height())) {
    return true;
  }
  // A line that stops well short of the column and ends a sentence ends its paragraph.
  return previous.box.width() < 0.8 * typicalWidth && endsSentence(previous.text);
}

double typicalWidth(const std::vector<Line>& page) {
  std::vector<double> widths;
  for (const Line& line : page) widths.push_back(line.box.width());
  if (widths.empty()) return 0;
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() * 3 / 4), widths.end());
  return widths[widths.size() * 3 / 4];
}

// Lines on one row of the page (their middles closer than a fraction of their height), left to
// right, as one line: poppler cuts a table of contents' row into its number, its title, its
// leader and its page number, and a running header into its title and its page number.
std::vector<Line> joinRows(std::vector<Line> lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.box.center().y() < b.box.center().y(); });
  std::vector<Line> rows;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t end = i + 1;
    const double middle = lines[i].box.center().y();
    const double height = lines[i].box.height();
    while (end < lines.size() &&
           std::abs(lines[end].box.center().y() - middle) < 0.4 * std::min(height, lines[end].box.height())) {
      ++end;
    }
    std::sort(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(end),
              [](const Line& a, const Line& b) { return a.box.left() < b.box.left(); });
    Line row = lines[i];
    for (std::size_t j = i + 1; j < end; ++j) {
      row.text += QChar(' ');
      row.text += lines[j].text;
      row.box = row.box.united(lines[j].box);
    }
    rows.push_back(std::move(row));
    i = end;
  }
  return rows;
}

// Where the page's text is split into two columns: the middle of the widest vertical band, near
// the middle of the text, that no line crosses while lines stand on both sides of it; or nothing
// for a page of one column.
std::optional<double> columnGutter(const std::vector<Line>& lines) {
  if (lines.size() < 6) return std::nullopt;
  double left = lines.front().box.left();
  double right = lines.front().box.right();
  for (const Line& line : lines) {
    left = std::min(left, line.box.left());
    right = std::max(right, line.box.right());
  }
  const double width = right - left;
  if (width <= 0) return std::nullopt;
  const int cells = static_cast<int>(std::ceil(width));
  std::vector<int> covered(static_cast<std::size_t>(cells) + 1, 0);
  for (const Line& line : lines) {
    const int from = static_cast<int>(line.box.left() - left);
    const int to = std::min(cells, static_cast<int>(std::ceil(line.box.right() - left)));
    for (int x = from; x <= to; ++x) ++covered[static_cast<std::size_t>(x)];
  }
  // A few lines may cross the gutter (a title, a caption across both columns); a table of
  // contents' rows or a page of text cross it everywhere.
  const int crossing = std::max<int>(2, static_cast<int>(lines.size() / 20));
  // The widest band between 30 % and 70 % of the width that hardly a line crosses.
  int bestStart = -1;
  int bestLength = 0;
  for (int x = static_cast<int>(0.3 * cells); x <= static_cast<int>(0.7 * cells);) {
    if (covered[static_cast<std::size_t>(x)] > crossing) {
      ++x;
      continue;
    }
    int end = x;
    while (end <= cells && covered[static_cast<std::size_t>(end)] <= crossing) ++end;
    if (end - x > bestLength) {
      bestStart = x;
      bestLength = end - x;
    }
    x = end;
  }
  if (bestLength < 8) return std::nullopt;  // points: narrower than any gutter
  const double gutter = left + bestStart + bestLength / 2.0;
  int onLeft = 0;
  int onRight = 0;
  for (const Line& line : lines) {
    if (line.box.right() < gutter) ++onLeft;
    if (line.box.left() > gutter) ++onRight;
  }
  const auto enough = static_cast<int>(lines.size() / 4);
  if (onLeft < enough || onRight < enough) return std::nullopt;
  return gutter;
}

// The page's lines in reading order: rows joined, and on a page of two columns the left column
// before the right one between the lines that run across both (a title, a figure's caption).
std::vector<Line> readingOrder(std::vector<Line> lines) {
  const std::optional<double> gutter = columnGutter(lines);
  if (!gutter) return joinRows(std::move(lines));
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.top() < b.box.top(); });
  std::vector<Line> ordered;
  std::vector<Line> leftColumn;
  std::vector<Line> rightColumn;
  auto flushColumns = [&] {
    for (auto* column : {&leftColumn, &rightColumn}) {
      for (Line& line : joinRows(std::move(*column))) ordered.push_back(std::move(line));
      column->clear();
    }
  };
  for (Line& line : lines) {
    if (line.box.right() < *gutter) {
      leftColumn.push_back(std::move(line));
    } else if (line.box.left() > *gutter) {
      rightColumn.push_back(std::move(line));
    } else {
      flushColumns();
      ordered.push_back(std::move(line));
    }
  }
  flushColumns();
  return ordered;
}

}  // namespace

QString pdfReadingText(const std::vector<PdfPage>& input) {
  std::vector<std::vector<Line>> pages;
  for (const PdfPage& page : input) {
    std::vector<Line> lines;
    for (const PdfLine& pdfLine : page) {
      Line line{collapsedSpaces(pdfLine.text), pdfLine.box, false};
      if (line.text.isEmpty()) continue;
      lines.push_back(std::move(line));
    }
    pages.push_back(readingOrder(std::move(lines)));
  }
  dropFurniture(pages);
  // On a page of contents (several dot leaders), an entry set without a leader ("1 Tutorials
  // 1", a chapter's line) loses its page number too.
  static const QRegularExpression numberedEntry(QStringLiteral("^(\\d+(?:\\.\\d+)*\\.?\\s+\\S.*?)\\s+\\d+$"));
  for (auto& page : pages) {
    int leaders = 0;
    for (Line& line : page) {
      line.tableOfContents = dropLeader(line.text);
      if (line.tableOfContents) ++leaders;
    }
    std::vector<Line> kept;
    for (Line& line : page) {
      if (leaders >= kMinRepeats && !line.tableOfContents) {
        const QRegularExpressionMatch entry = numberedEntry.match(line.text);
        if (entry.hasMatch()) {
          line.text = entry.captured(1);
          line.tableOfContents = true;
        }
      }
      line.text = line.text.trimmed();
      if (!line.text.isEmpty()) kept.push_back(std::move(line));
    }
    page = std::move(kept);
  }
  const Spelling spelling(pages);

  QStringList paragraphs;
  QString paragraph;
  const Line* previous = nullptr;
  for (const auto& page : pages) {
    const double width = typicalWidth(page);
    bool firstOnPage = true;
    for (const Line& line : page) {
      bool newParagraph = previous == nullptr;
      if (!newParagraph && firstOnPage) {
        // Across a page break a paragraph goes on only where it stopped mid-sentence.
        newParagraph =
            previous->tableOfContents || line.tableOfContents || endsSentence(paragraph) || !(line.text[0].isLower());
      } else if (!newParagraph) {
        newParagraph = startsParagraph(*previous, line, width);
      }
      if (newParagraph && !paragraph.isEmpty()) paragraphs.append(std::exchange(paragraph, QString()));
      appendLine(paragraph, line.text, spelling);
      previous = &line;
      firstOnPage = false;
    }
  }
  if (!paragraph.isEmpty()) paragraphs.append(paragraph);
  return paragraphs.join(QStringLiteral("\n\n"));
}

}  // namespace wendra
