// The document loader on the fixtures of tests/fixtures/documents (made by
// tools/make_document_fixtures.py) and on files made here: what text each kind gives, and how
// hostile or broken files are refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "documents/document_loader.h"
#include "support/temp_dir.h"

namespace wendra {
namespace {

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

Loaded load(const std::string& path) {
  try {
    return {loadDocument(QString::fromStdString(path)), {}, 0, {}};
  } catch (const Error& error) {
    return {std::nullopt, error.domain(), error.code(), error.description()};
  }
}

TEST(DocumentLoaderTest, ReadsEachKindAsAListenerExpectsIt) {
  const test::TempDir dir;
  struct Case {
    std::string path;
    QString text;
  };
  const Case cases[] = {
      {dir.write("notes.MD", "# Title\n\n*Markdown* stays as written.\n"),
       QStringLiteral("# Title\n\n*Markdown* stays as written.\n")},
      // Declared windows-1252; head, style, comment and script unread; blocks on lines of their own.
      {fixture("page.html"),
       QStringLiteral("Café news\n\nOne & two <3 AB &unknown; a < b.\n\nfirst\nsecond\n\nLast line wraps.")},
      {fixture("two-pages.pdf"), QStringLiteral("The first page speaks.\n\nThe second page follows.")},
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
  const auto documentCode = [](DocumentErrorCode code) { return static_cast<long long>(code); };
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

TEST(DocumentLoaderTest, KnowsItsKindsBySuffixInAnyCase) {
  EXPECT_EQ(documentKindOf(QStringLiteral("/a/b.TXT")), DocumentKind::plainText);
  EXPECT_EQ(documentKindOf(QStringLiteral("book.Epub")), DocumentKind::epub);
  EXPECT_EQ(documentKindOf(QStringLiteral("page.htm")), DocumentKind::html);
  EXPECT_EQ(documentKindOf(QStringLiteral("paper.pdf")), DocumentKind::pdf);
  EXPECT_EQ(documentKindOf(QStringLiteral("archive.pdf.zip")), std::nullopt);
  EXPECT_EQ(documentKindOf(QStringLiteral("README")), std::nullopt);
}

}  // namespace
}  // namespace wendra
