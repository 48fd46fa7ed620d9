// Pasting another program's clipboard on a real X server (a private Xvfb), with xclip as that
// program: the text arrives, and a program that quits in the middle of the paste (xclip -loops 1
// answers Qt's first question, which formats it has, and exits) leaves the editor as it was
// instead of ending the window (Qt drops the clipboard data while the paste still reads it).

#include <QClipboard>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>

#include "ui/text_editor.h"
#include "x11_window_fixture.h"

namespace wendra::ui {
namespace {

using ClipboardPasteTest = test::X11WindowTest;

TEST_F(ClipboardPasteTest, AnotherProgramsTextIsPastedAndItsLeavingMidwayIsNoCrash) {
  const QString copied = QStringLiteral("Copied in another program, pasted here.");
  const struct {
    const char* name;
    QStringList xclipArguments;
    bool mayArriveEmpty;  // the program may be gone before it hands the text over
  } cases[] = {
      {"the program stays", {"-quiet", "-selection", "clipboard"}, false},
      {"the program quits after its first answer", {"-quiet", "-selection", "clipboard", "-loops", "1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditor editor;
    editor.show();
    QSignalSpy owned(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    QProcess owner;
    owner.start(QStringLiteral("xclip"), c.xclipArguments);
    ASSERT_TRUE(owner.waitForStarted()) << "xclip is not installed (scripts/install-deps.sh installs it)";
    owner.write(copied.toUtf8());
    owner.closeWriteChannel();
    // Qt hears of the new owner before anyone asks it for anything.
    ASSERT_TRUE(test::waitUntil([&] { return owned.count() > 0; }, std::chrono::seconds(10)));

    editor.editor()->paste();
    if (!(c.mayArriveEmpty && editor.text().isEmpty())) EXPECT_EQ(editor.text(), copied);

    owner.kill();
    owner.waitForFinished();
  }
}

}  // namespace
}  // namespace wendra::ui
