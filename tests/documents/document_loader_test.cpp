// The document loader on the fixtures of tests/fixtures/documents (made by
// tools/make_document_fixtures.py), on excerpts of real documents (tests/fixtures/documents/
// excerpts) and on files made here: what text each kind gives, how hostile or broken files are
// refused, and how the work on a document is bounded and cancelled.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <QRegularExpression>

#include "documents/document_budget.h"
#include "documents/document_loader.h"
#include "support/temp_dir.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace wendra {
namespace {

using namespace Qt::Literals::StringLiterals;

std::string fixture(const std::string& name) {
  return std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/" + name;
}

// What loading gives: the text, or the refusal's domain, code and description.
struct Loaded {
  std::optional<QString> text;
  std::string domain;
  long long code = 0;
  std::string description;
};

Loaded load(const std::string& path, DocumentBudget& budget) {
  try {
    return {loadDocument(QString::fromStdString(path), budget), {}, 0, {}};
  } catch (const Error& error) {
    return {std::nullopt, error.domain(), error.code(), error.description()};
  }
}

Loaded load(const std::string& path) {
  DocumentBudget budget;
  return load(path, budget);
}

long long documentCode(DocumentErrorCode code) { return static_cast<long long>(code); }

TEST(DocumentLoaderTest, ReadsEachKindAsAListenerExpectsIt) {
  const test::TempDir dir;
  struct Case {
    std::string path;
    QString text;
  };
  const Case cases[] = {
      {dir.write("notes.txt", "# Title\n\n*Plain text* stays as written.\n"),
       QStringLiteral("# Title\n\n*Plain text* stays as written.\n")},
      // Markdown is rendered: every block a paragraph of its own (a pause when spoken), links by
      // their text, images by their description, code line for line, no syntax left.
      {dir.write("notes.MD",
                 "Title\n=====\n\n*Markdown* is [rendered](https://example.org/x \"t\") &amp; read.\n\n"
                 "- one\n- two ![a cat](cat.png)\n\n```sh\n  make test\n\n  make run\n```\n\n"
                 "| A | B |\n|---|---|\n| 1 | `x` |\n\n<div>raw <b>HTML</b></div>\n\n---\n\nEnd<br>line.\n"),
       QStringLiteral("Title\n\nMarkdown is rendered & read.\n\none\n\ntwo a cat\n\n  make test\n\n  make run\n\n"
                      "A\n\nB\n\n1\n\nx\n\nraw HTML\n\nEnd\nline.")},
      // Declared windows-1252; head, style, comment and script unread; list items are paragraphs.
      {fixture("page.html"),
       QStringLiteral("Café news\n\nOne & two <3 AB &unknown; a < b.\n\nfirst\n\nsecond\n\nLast line wraps.")},
      // <pre> keeps its lines; navigation bars and table cells.
      {dir.write("code.html",
                 "<nav><a href=x>Home</a></nav><div class=\"navheader\"><table><tr><th>Title</th></tr></table></div>"
                 "<h1>Title</h1><pre class=\"screen\">$ <b>ls</b> <i>-l</i>\n  a  "
                 "b\n</pre><table><tr><td>cell</td><td>other</td></tr>"
                 "</table><div role=\"navigation\"><div>Prev</div>Next</div>"),
       QStringLiteral("Title\n\n$ ls -l\n  a  b\n\ncell\n\nother")},
      {fixture("two-pages.pdf"), QStringLiteral("The first page speaks.\n\nThe second page follows.")},
      // Drawn row by row across both columns; read column by column.
      {fixture("two-columns.pdf"), QStringLiteral("The left column starts and goes on down to its own end.\n\n"
                                                  "Then the right column is read after it to the last line.")},
      // Spine order, not manifest or name order; the picture and the non-linear note left out.
      {fixture("two-chapters.epub"),
       QStringLiteral("Chapter One\n\nIt begins here. Bold move.\n\nChapter Two\n\nIt ends there.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Loaded loaded = load(c.path);
    ASSERT_TRUE(loaded.text) << loaded.description;
    EXPECT_EQ(*loaded.text, c.text);
  }
}

TEST(DocumentLoaderTest, RefusesHostileAndBrokenFilesWithAClearMessage) {
  const test::TempDir dir;
  const std::string fifo = dir.file("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string endless = dir.file("endless.txt");
  std::filesystem::create_symlink("/dev/zero", endless);
  const std::string huge = dir.file("huge.txt");
  std::filesystem::resize_file(dir.write("huge.txt", ""), kMaxDocumentTextBytes + 1);  // sparse: no disk used

  struct Case {
    std::string path;
    std::string domain;
    long long code;
    std::string description;  // a part of it
  };
  const Case cases[] = {
      {fifo, "POSIX", EINVAL, "is not a regular file"},
      {endless, "POSIX", EINVAL, "is not a regular file"},
      {huge, "App.DocumentError", documentCode(DocumentErrorCode::tooLarge), "\"huge.txt\" is larger than 50 MB"},
      {dir.write("latin1.txt", "caf\xE9"), "App.DocumentError", documentCode(DocumentErrorCode::notUtf8),
       "The file \"latin1.txt\" is not valid UTF-8 text."},
      {fixture("scanned.pdf"), "App.DocumentError", documentCode(DocumentErrorCode::noText),
       "\"scanned.pdf\" has no text layer"},
      {dir.write("broken.pdf", "%PDF-1.4\nnot really a PDF"), "App.DocumentError",
       documentCode(DocumentErrorCode::unreadable), "\"broken.pdf\" cannot be opened as a PDF file."},
      {fixture("escaping-path.epub"), "App.DocumentError", documentCode(DocumentErrorCode::unsafe),
       "refers to \"../../etc/passwd\", outside the book"},
      {fixture("billion-laughs.epub"), "App.DocumentError", documentCode(DocumentErrorCode::unsafe),
       "declares XML entities"},
      {fixture("missing-chapter.epub"), "App.DocumentError", documentCode(DocumentErrorCode::unreadable),
       "names \"OEBPS/gone.xhtml\", which the book does not contain"},
      {fixture("zip-bomb.epub"), "App.DocumentError", documentCode(DocumentErrorCode::tooLarge),
       "unpacks to more than can be opened at once (at \"bomb.xhtml\")"},
      {dir.write("text.epub", "plain text"), "App.DocumentError", documentCode(DocumentErrorCode::unreadable),
       "is not an EPUB book"},
      {dir.write("sound.wav", "RIFF"), "App.DocumentError", documentCode(DocumentErrorCode::unsupportedKind),
       "is not a kind of document"},
      {dir.file("missing.pdf"), "POSIX", ENOENT, "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Loaded loaded = load(c.path);
    EXPECT_FALSE(loaded.text);
    EXPECT_EQ(loaded.domain, c.domain);
    EXPECT_EQ(loaded.code, c.code);
    EXPECT_NE(loaded.description.find(c.description), std::string::npos) << loaded.description;
  }
}

// Real documents, as Debian ships them: what a careful reader would not read aloud is gone, and
// each heading, entry or item is a paragraph of its own.
TEST(DocumentLoaderTest, ReadsRealDocumentsWithoutTheirFurniture) {
  struct Case {
    std::string name;
    std::vector<QString> absent;   // furniture, syntax, split words
    std::vector<QString> present;  // the text, joined where the layout split it, headings apart
  };
  const Case cases[] = {
      {"developers-reference-pages-9-14.pdf",
       {u"Release 12.18"_s, u"reintroduc-"_s, u"CONTENTS"_s, u"  "_s},
       {u"adopting, and reintroducing packages); how to port"_s, u"\n\nSCOPE OF THIS DOCUMENT\n\n"_s,
        u"\n\n2.1 Getting started\n\n"_s, u"This is Debian Developer's Reference version 12.18, released on"_s}},
      {"debian-reference-pages-4-5-28-29.pdf",
       {u"Debian Reference iv"_s, u"Debian Reference 1"_s, u". . ."_s, u"\n4\n"_s, u"  "_s},
       {u"\n\n1.1.1 The shell prompt\n\n1.1.2 The shell prompt under GUI\n\n"_s, u"TITLE :"_s,
        u"\n\n1.1 Console basics\n\n"_s}},
      {"debian-faq-basic-defs.html",
       {u"Prev"_s, u"Next"_s, u"Home"_s},
       {u"\n\n1.1. What is this FAQ?\n\n"_s, u"\n\n1.2. What is Debian GNU/Linux?\n\n"_s}},
      {"node-buffer.md",
       {u"#"_s, u"]("_s, u"]["_s, u"|"_s, u"---"_s, u"https://"_s, u"<!--"_s, u"`"_s, u"```"_s},
       {u"Buffer\n\nStability: 2 - Stable\n\n"_s, u"JavaScript's Uint8Array class"_s,
        u"import { Buffer } from 'node:buffer';\n\n// Creates a zero-filled Buffer of length 10.\n"_s,
        u"\n\nPackage manager\n\nBinary names\n\nYarn\n\nyarn, yarnpkg\n\n"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = load(fixture("excerpts/" + c.name));
    ASSERT_TRUE(loaded.text) << loaded.description;
    const QString& text = *loaded.text;
    for (const QString& part : c.absent) EXPECT_FALSE(text.contains(part)) << part.toStdString();
    for (const QString& part : c.present) EXPECT_TRUE(text.contains(part)) << part.toStdString();
    // No line holds only a page number; the heading above every page is said once at most.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("(^|\n)[0-9ivx]+(\n|$)"))));
    EXPECT_LE(text.count(u"Chapter 1. Definitions and overview"_s), 1);
  }
}

// A small hostile file can describe endless work: the budget ends it with a clear refusal, and
// Cancel ends it from another thread, both in a fraction of what the work would take.
TEST(DocumentLoaderTest, BoundsTheWorkOnHostileStructure) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    DocumentLimits limits;
    std::string description;  // a part of it
  };
  DocumentLimits quick;
  quick.perPage = 300ms;
  DocumentLimits onePage;
  onePage.maxPages = 1;
  const Case cases[] = {
      // A million words drawn through six nested forms (the whole of it takes minutes).
      {"nested-forms.pdf", quick, "Page 1 of \"nested-forms.pdf\" is too complex to read"},
      {"two-pages.pdf", onePage, "\"two-pages.pdf\" has 2 pages, more than the 1"},
      // A million entries in the reading order, with the default limits.
      {"million-parts.epub", {}, "lists 10001 parts in its reading order, more than the 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBudget budget(c.limits);
    const auto start = std::chrono::steady_clock::now();
    const Loaded loaded = load(fixture(c.name), budget);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // a hang guard, not a speed goal
    EXPECT_FALSE(loaded.text);
    EXPECT_EQ(loaded.code, documentCode(DocumentErrorCode::tooComplex));
    EXPECT_NE(loaded.description.find(c.description), std::string::npos) << loaded.description;
  }

  DocumentBudget budget;  // the default five seconds a page
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    budget.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const Loaded loaded = load(fixture("nested-forms.pdf"), budget);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(loaded.code, documentCode(DocumentErrorCode::cancelled));
  EXPECT_EQ(loaded.description, "Opening \"nested-forms.pdf\" was cancelled.");
  EXPECT_LT(took, budget.limits().perPage);  // stopped by the cancel, not by the page's limit
}

TEST(DocumentLoaderTest, KnowsItsKindsBySuffixInAnyCase) {
  EXPECT_EQ(documentKindOf(QStringLiteral("/a/b.TXT")), DocumentKind::plainText);
  EXPECT_EQ(documentKindOf(QStringLiteral("book.Epub")), DocumentKind::epub);
  EXPECT_EQ(documentKindOf(QStringLiteral("README.md")), DocumentKind::markdown);
  EXPECT_EQ(documentKindOf(QStringLiteral("page.htm")), DocumentKind::html);
  EXPECT_EQ(documentKindOf(QStringLiteral("paper.pdf")), DocumentKind::pdf);
  EXPECT_EQ(documentKindOf(QStringLiteral("archive.pdf.zip")), std::nullopt);
  EXPECT_EQ(documentKindOf(QStringLiteral("README")), std::nullopt);
}

}  // namespace
}  // namespace wendra
