// The main view on the real application model (fixture models, test audio output): the editor's
// two-way binding, counter and placeholder, file drops, the pickers and the speed slider, the
// Speak/Stop bar, the error box and the output bar, before, during and after a job.

#include "ui/main_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>

#include "core/catalog.h"
#include "ui/character_counter.h"
#include "ui/error_block.h"
#include "ui/look.h"
#include "ui/prominent_button.h"
#include "ui/text_editor.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

// Each test gets a real AppModel and a shown MainView; the helpers find children by object name,
// drive the editor and wait on asynchronous work, with audio_ and dir_ taken from
// test::WindowTest.
class MainViewTest : public test::WindowTest {
 protected:
  void SetUp() override {
    model_ = std::make_unique<AppModel>(makeSetup(/*installed=*/true));
    // Speed is set before the view is built, so the slider and readout start from a known value.
    model_->setSpeed(1.0);
    view_ = std::make_unique<MainView>(*model_);
    // A fixed size keeps layout-dependent checks, such as scroll bars and the placeholder
    // position, on the same geometry each run.
    view_->resize(800, 640);
    view_->show();
  }

  template <typename T = QWidget>
  T* find(const char* name) const {
    return test::findIn<T>(*view_, name);
  }
  // isVisibleTo the view rather than isVisible, so a child counts as shown when the view would
  // display it, whatever the window's own state.
  bool shown(const char* name) const { return find(name)->isVisibleTo(view_.get()); }
  QString text(const char* name) const { return find<QLabel>(name)->text(); }
  QPlainTextEdit* editor() const { return find<QPlainTextEdit>("editor"); }
  QPushButton* speakBar() const { return find<QPushButton>("speakBar"); }

  // Drops `files` (paths) on the editor as a file manager would.
  void drop(const QStringList& files) {
    // The mime data lives on the stack; both events are sent synchronously with a pointer to it,
    // so it outlives them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) urls.push_back(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    QWidget* target = editor()->viewport();
    const QPointF at(10, 10);
    // The enter event comes first because the card marks itself as a drop target on enter; the
    // checks around the drop see that mark set and then cleared.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(find<TextEditor>("editorCard")->isDropTargeted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    // Every drop in these tests must be accepted, including the sound file, which is then ignored.
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_FALSE(find<TextEditor>("editorCard")->isDropTargeted());
  }

  // Loads a document as File › Open does and waits until it is read.
  void load(const std::string& path) {
    // Loading is asynchronous, so waitUntil polls the opener; an ASSERT in a void helper only
    // leaves the helper, so the calling test carries on after a failed wait.
    model_->loadTextFile(QString::fromStdString(path));
    ASSERT_TRUE(test::waitUntil([&] { return !model_->documentOpener().isLoading(); }));
  }

  // Speaks, waits for the job's end and plays its audio to the end.
  void speakAndWait() {
    QTest::mouseClick(speakBar(), Qt::LeftButton);
    // Only the job is awaited here; its audio still sits in the test output until advanced.
    ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
    playToTheEnd();
  }
  // Waits for the job only: its audio stays due until the test plays it.
  void synthesizeAndWait() {
    QTest::mouseClick(speakBar(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
  }
  void playToTheEnd() {
    audio_->advance(static_cast<std::int64_t>(model_->lastAudio().size()) + 48000);  // all of it, and then some
    // The stop may arrive through the event loop, hence the wait rather than an immediate check.
    ASSERT_TRUE(test::waitUntil([&] { return !model_->player().isPlaying(); }));
  }

  std::unique_ptr<AppModel> model_;
  std::unique_ptr<MainView> view_;
};

TEST_F(MainViewTest, EditorCounterAndPlaceholderFollowTheText) {
  EXPECT_TRUE(shown("placeholder"));
  // The count is not pluralised, so one character reads "1 characters".
  EXPECT_EQ(text("characterCount"), "0 characters");

  editor()->setFocus();
  QTest::keyClicks(editor(), "a");
  // No wait is needed: a keystroke reaches the model before keyClicks returns.
  EXPECT_EQ(model_->text(), "a");
  EXPECT_FALSE(shown("placeholder"));
  EXPECT_EQ(text("characterCount"), "1 characters");
  QTest::keyClick(editor(), Qt::Key_Backspace);
  EXPECT_EQ(model_->text(), "");
  EXPECT_TRUE(shown("placeholder"));

  // User-perceived characters: a letter with a combining mark and an emoji with a skin tone count once.
  model_->setText(QString::fromUtf8("e\u0301 \U0001F44D\U0001F3FD"));
  // A text set on the model is pushed into the editor.
  EXPECT_EQ(editor()->toPlainText(), model_->text());
  EXPECT_EQ(text("characterCount"), "3 characters");
}

// Edits reach the model as what changed, not as a new copy of the whole text; whatever the edit,
// the model's text stays exactly the editor's.
TEST_F(MainViewTest, EveryKindOfEditKeepsTheModelsTextInStep) {
  editor()->setFocus();
  // Counts the model's change signals; the final check needs at least one per step, so every edit
  // must reach the model.
  QSignalSpy changes(model_.get(), &AppModel::textChanged);
  auto paste = [&](const QString& text) {
    // Pasting goes through the system clipboard, so the test overwrites whatever it held.
    QGuiApplication::clipboard()->setText(text);
    editor()->paste();
  };
  // The anchor stays at from and the cursor moves to to; with to below from, the selection runs
  // backwards.
  auto select = [&](int from, int to) {
    QTextCursor cursor = editor()->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor()->setTextCursor(cursor);
  };
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  const Step steps[] = {
      {"typing", [&] { QTest::keyClicks(editor(), "Hello world"); }},
      {"a line break", [&] { QTest::keyClick(editor(), Qt::Key_Return); }},
      {"pasting lines, a no-break space and an emoji",
       [&] { paste(QString::fromUtf8("one\r\ntwo\u00a0three \U0001F44D\nfour")); }},
      {"pasting over a selection across lines",
       [&] {
         // The range 3 to 16 starts inside "Hello" and ends in the pasted lines, so a single paste
         // replaces text across several blocks.
         select(3, 16);
         paste("X");
       }},
      {"backspace over the emoji",
       [&] {
         // The emoji is one surrogate pair, so two QString units past its index is just after it.
         select(static_cast<int>(model_->text().indexOf(QString::fromUtf8("\U0001F44D"))) + 2, 0);
         editor()->moveCursor(QTextCursor::NextCharacter);
         QTest::keyClick(editor(), Qt::Key_Backspace);
       }},
      {"undo", [&] { editor()->undo(); }},
      {"redo", [&] { editor()->redo(); }},
      {"select all and type",
       [&] {
         editor()->selectAll();
         QTest::keyClicks(editor(), "Z");
       }},
      {"delete everything",
       [&] {
         editor()->selectAll();
         // This empties the text, which the closing "0 characters" check relies on.
         QTest::keyClick(editor(), Qt::Key_Delete);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    EXPECT_EQ(model_->text(), editor()->toPlainText());
  }
  // At least, not exactly, one change per step, since a step may emit more than one.
  EXPECT_GE(changes.count(), static_cast<int>(std::size(steps)));
  EXPECT_EQ(text("characterCount"), "0 characters");
}

TEST_F(MainViewTest, ALargeTextIsCountedOffTheKeystrokeAndPastingPastTheLimitIsRefused) {
  // Ten characters past kCountAtOnceLimit, so the count is not shown at once and the test waits
  // for it.
  const QString large(kCountAtOnceLimit + 10, u'a');
  model_->setText(large);
  ASSERT_TRUE(test::waitUntil([&] { return text("characterCount") == QString("%1 characters").arg(large.size()); }));
  editor()->setFocus();
  editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor(), "bc");
  // Typing still reaches the model at once for a large text; only the count is deferred.
  EXPECT_EQ(model_->text().size(), large.size() + 2);
  EXPECT_TRUE(model_->text().endsWith("abc"));
  // The count follows once the typing pauses.
  ASSERT_TRUE(
      test::waitUntil([&] { return text("characterCount") == QString("%1 characters").arg(large.size() + 2); }));

  // Past the limit: the paste and the key are refused and the error says why.
  auto* textEditor = view_->findChild<TextEditor*>();
  ASSERT_NE(textEditor, nullptr);
  EXPECT_EQ(textEditor->maximumLength(), kMaxTextLength);
  // Lowers the limit to large+5 so that it is reached in a few keys: the text is at large+2, so
  // three more characters fit.
  textEditor->setMaximumLength(large.size() + 5);
  QGuiApplication::clipboard()->setText("0123456789");
  // Ten characters would make large+12, which is over large+5, so the whole paste is refused and
  // the details name the would-be length, formatted in the current locale.
  editor()->paste();
  EXPECT_EQ(model_->text().size(), large.size() + 2);
  EXPECT_EQ(model_->errorTitle(), kTextTooLongTitle);
  EXPECT_NE(model_->errorDetails().indexOf(QLocale().toString(large.size() + 12)), -1);
  QTest::keyClicks(editor(), "def");  // up to the limit
  // A fourth character would make large+6, so it is refused and the text ends at large+5 with
  // "abcdef".
  QTest::keyClick(editor(), Qt::Key_G);
  EXPECT_EQ(model_->text().size(), large.size() + 5);
  EXPECT_TRUE(model_->text().endsWith("abcdef"));
  // Replacing a selection with something no longer is fine at the limit.
  editor()->selectAll();
  editor()->paste();
  EXPECT_EQ(model_->text(), "0123456789");
}

TEST_F(MainViewTest, TextFromTheModelKeepsTheUsersCursorAndUndo) {
  editor()->setFocus();
  QTest::keyClicks(editor(), "Hello there");
  QTextCursor cursor = editor()->textCursor();
  // The cursor goes after "Hello"; the tag is appended at the end with a trailing space, yet the
  // cursor must stay at 5.
  cursor.setPosition(5);
  editor()->setTextCursor(cursor);

  QTest::mouseClick(find<QPushButton>("tag <laugh>"), Qt::LeftButton);
  EXPECT_EQ(model_->text(), "Hello there <laugh> ");
  EXPECT_EQ(editor()->toPlainText(), model_->text());
  EXPECT_EQ(editor()->textCursor().position(), 5);

  editor()->undo();  // the tag came in as one edit
  EXPECT_EQ(model_->text(), "Hello there");
  editor()->undo();  // and the typing before it is still in the history
  // Only NE, because how many undo steps the typing forms is up to the editor.
  EXPECT_NE(model_->text(), "Hello there");
}

TEST_F(MainViewTest, DroppedFilesLoadOnlyTheFirstDocument) {
  // The cases cover a plain .txt, an upper-case extension, Markdown whose "# " heading mark is
  // dropped, an EPUB fixture and a .wav file.
  const std::string first = dir_.write("first.txt", "From the first file.");
  const std::string upper = dir_.write("SHOUT.TXT", "Upper-case extension.");
  const std::string notes = dir_.write("notes.md", "# Markdown");
  const std::string second = dir_.write("second.txt", "From the second file.");
  const std::string sound = dir_.write("sound.wav", "RIFF");
  const std::string book = std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/two-chapters.epub";

  auto read = [&] { return test::waitUntil([&] { return !model_->documentOpener().isLoading(); }); };
  // Two files in one drop: only the first is read.
  drop({QString::fromStdString(first), QString::fromStdString(second)});
  ASSERT_TRUE(read());
  EXPECT_EQ(model_->text(), "From the first file.");
  drop({QString::fromStdString(upper)});
  ASSERT_TRUE(read());
  EXPECT_EQ(model_->text(), "Upper-case extension.");
  drop({QString::fromStdString(notes)});
  ASSERT_TRUE(read());
  EXPECT_EQ(model_->text(), "Markdown");
  drop({QString::fromStdString(book)});
  ASSERT_TRUE(read());
  EXPECT_TRUE(model_->text().startsWith("Chapter One\n\nIt begins here.")) << model_->text().toStdString();
  drop({QString::fromStdString(sound)});  // not a document: ignored without a word
  // The wait passes at once if nothing started loading; the unchanged EPUB text and the empty
  // error title show that the drop was ignored.
  ASSERT_TRUE(read());
  EXPECT_TRUE(model_->text().startsWith("Chapter One"));
  EXPECT_EQ(model_->errorTitle(), "");
}

// While a document is read the window answers: a busy row names it, the editor waits for its
// text, and Cancel or Escape ends the read at once, leaving the editor as it was.
TEST_F(MainViewTest, ABusyRowWithCancelShowsWhileADocumentIsRead) {
  // Set first, so that each cancel can be checked to leave the editor holding "kept".
  model_->setText("kept");
  const QString hostile =
      QString::fromStdString(std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/nested-forms.pdf");
  EXPECT_FALSE(shown("documentBusyBar"));
  // Both ways of cancelling run in turn on the same file, and each must return the window to the
  // same state.
  for (const bool withEscape : {true, false}) {
    SCOPED_TRACE(withEscape ? "Escape" : "Cancel");
    model_->loadTextFile(hostile);
    ASSERT_TRUE(shown("documentBusyBar"));
    EXPECT_EQ(text("documentStatus"), "Opening “nested-forms.pdf”…");
    // The editor is read-only during the read and writable again after the cancel.
    EXPECT_TRUE(editor()->isReadOnly());
    auto* cancel = find<QPushButton>("cancelDocument");
    EXPECT_TRUE(cancel->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(cancel->accessibleName(), "Cancel opening the document");
    // The checks after the cancel expect the read to still be running after this wait, since the
    // editor must still hold "kept".
    QTest::qWait(100);  // the window keeps answering meanwhile
    if (withEscape) {
      // The window is activated so that the Escape is handled through the focused editor.
      view_->activateWindow();
      editor()->setFocus();
      QTest::keyClick(editor(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(cancel, Qt::LeftButton);
    }
    // Checked right after the key or click with no wait, so a cancel ends loading synchronously.
    EXPECT_FALSE(model_->documentOpener().isLoading());
    EXPECT_FALSE(shown("documentBusyBar"));
    EXPECT_FALSE(editor()->isReadOnly());
    EXPECT_EQ(editor()->toPlainText(), "kept");
  }
  EXPECT_EQ(model_->errorTitle(), "");  // a cancel is no error
}

TEST_F(MainViewTest, PickersShowTheCatalogAndWriteTheModel) {
  auto* voices = find<QComboBox>("voice");
  // One item per catalog voice, in order, and the first is the default.
  ASSERT_EQ(voices->count(), static_cast<int>(Catalog::voices().size()));
  EXPECT_EQ(voices->itemText(0), "Female 1 (F1)");
  EXPECT_EQ(voices->currentText(), "Female 1 (F1)");
  auto* languages = find<QComboBox>("language");
  // Each item's data is the catalog code at the same index, so the combo's order must match
  // Catalog::languages().
  for (int i = 0; i < languages->count(); ++i) {
    EXPECT_EQ(languages->itemData(i).toString().toStdString(), Catalog::languages()[static_cast<std::size_t>(i)].code);
  }
  EXPECT_EQ(languages->currentText(), "English");

  // Keyboard on the pickers and the quality control reaches the model; the model's changes reach them.
  voices->setFocus();
  // Down moves to the second voice, "F2", and the model changes without further events.
  QTest::keyClick(voices, Qt::Key_Down);
  EXPECT_EQ(model_->voice(), "F2");
  model_->setLanguage("ko");
  EXPECT_EQ(languages->currentText(), "Korean");

  // Two segments: index 0 sets 4 steps and index 1 sets 8.
  const QList<QAbstractButton*> segments = find("quality")->findChildren<QAbstractButton*>();
  ASSERT_EQ(segments.size(), 2);
  QTest::keyClick(segments[1], Qt::Key_Left);
  EXPECT_EQ(model_->steps(), 4);
  // Focus only moves in an active window, so the focus check is skipped otherwise.
  EXPECT_TRUE(segments[0]->hasFocus() || !view_->isActiveWindow());
  QTest::mouseClick(segments[1], Qt::LeftButton);
  EXPECT_EQ(model_->steps(), 8);
  QTest::mouseClick(segments[0], Qt::LeftButton);
  EXPECT_EQ(model_->steps(), 4);
  // A change from the model must check the matching segment and uncheck the other.
  model_->setSteps(8);
  for (QAbstractButton* segment : find("quality")->findChildren<QAbstractButton*>()) {
    EXPECT_EQ(segment->isChecked(), segment->text() == "Standard (8 steps)");
  }
}

TEST_F(MainViewTest, SpeedSliderYieldsOnlyMultiplesOfFiveHundredths) {
  model_->setSpeed(1.05);
  EXPECT_EQ(text("speedReadout"), QString::fromUtf8("1.05×"));
  auto* slider = find<QSlider>("speed");
  slider->setFocus();
  const struct {
    Qt::Key key;
    double speed;
    const char* readout;
  } steps[] = {
      {Qt::Key_Right, 1.10, "1.10×"},  {Qt::Key_Home, 0.70, "0.70×"}, {Qt::Key_Left, 0.70, "0.70×"},
      {Qt::Key_PageUp, 0.80, "0.80×"}, {Qt::Key_End, 1.50, "1.50×"},  {Qt::Key_Right, 1.50, "1.50×"},
  };
  for (const auto& step : steps) {
    QTest::keyClick(slider, step.key);
    // DOUBLE_EQ allows only a few ULPs, so the model must hold, for example, the double nearest
    // 1.10, not a drifted sum.
    EXPECT_DOUBLE_EQ(model_->speed(), step.speed) << step.readout;
    EXPECT_EQ(text("speedReadout"), QString::fromUtf8(step.readout));
  }
}

TEST_F(MainViewTest, ErrorBoxAppearsWithTheErrorAndItsCloseButtonClearsIt) {
  EXPECT_FALSE(shown("errorBox"));
  speakAndWait();  // nothing to speak
  // The text is empty in this test, so Speak raises the error.
  ASSERT_TRUE(shown("errorBox"));
  EXPECT_EQ(text("errorTitle"), "There is no text to speak.");
  EXPECT_TRUE(shown("errorDetailsToggle"));
  // The details start collapsed; the toggle reveals them.
  EXPECT_FALSE(shown("errorDetailsArea"));
  QTest::mouseClick(find<QToolButton>("errorDetailsToggle"), Qt::LeftButton);
  EXPECT_TRUE(shown("errorDetailsArea"));
  EXPECT_EQ(text("errorDetails"), model_->errorDetails());

  auto* dismiss = find<QToolButton>("dismissError");
  EXPECT_EQ(dismiss->accessibleName(), "Dismiss error");
  // Dismiss clears both the title and the details in the model, and the box hides.
  QTest::mouseClick(dismiss, Qt::LeftButton);
  EXPECT_EQ(model_->errorTitle(), "");
  EXPECT_EQ(model_->errorDetails(), "");
  EXPECT_FALSE(shown("errorBox"));

  // A file that cannot be read: the box again, its details collapsed anew.
  load(dir_.file("missing.txt"));
  EXPECT_TRUE(shown("errorBox"));
  // The earlier expansion does not carry over to a new error.
  EXPECT_FALSE(shown("errorDetailsArea"));
}

TEST(ErrorBlockTest, DetailsScrollOnlyBeyondTheirLimit) {
  test::widgetApplication();
  // A standalone box, outside any main view.
  ErrorBlock box(ErrorBlock::Kind::box);
  box.resize(700, 300);
  box.show();
  const struct {
    const char* what;
    int lines;
    bool scrolls;
  } cases[] = {{"one line", 1, false}, {"three lines", 3, false}, {"forty lines", 40, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList lines;
    for (int i = 0; i < c.lines; ++i) lines.push_back(QStringLiteral("ONNXRuntime 2 line %1").arg(i));
    box.setError(QStringLiteral("Speech synthesis failed."), lines.join(u'\n'));
    // The toggle flips the state, so it is clicked only when collapsed; clicking a box still
    // expanded from the previous case would collapse it.
    if (!box.isExpanded()) QTest::mouseClick(box.findChild<QToolButton*>("errorDetailsToggle"), Qt::LeftButton);
    // Lets layout run before sizes are measured.
    test::settle();
    auto* area = box.findChild<QScrollArea*>("errorDetailsArea");
    auto* details = box.findChild<QLabel*>("errorDetails");
    EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.scrolls);
    if (c.scrolls) {
      EXPECT_EQ(area->height(), 100);
      // A capped area must still give its scroll bar nearly the full height.
      EXPECT_GE(area->verticalScrollBar()->height(), 90);  // a usable bar, not a squeezed one
    } else {
      // Without a bar, the viewport must be tall enough for the label's full wrapped height at the
      // viewport's width.
      EXPECT_GE(area->viewport()->height(), details->heightForWidth(area->viewport()->width()));
    }
    // Cleared between cases so each case starts from no error.
    box.setError(QString(), QString());
  }
}

TEST_F(MainViewTest, SpeakBarProgressAndStatusFollowTheJob) {
  EXPECT_EQ(speakBar()->text(), "Speak");
  EXPECT_FALSE(shown("progress"));
  EXPECT_EQ(text("statusLine"), "");
  EXPECT_FALSE(find("saveWAV")->isEnabled());
  EXPECT_FALSE(find("copyAudio")->isEnabled());

  // Many parts keep the job running right after the click, which the next ASSERT needs.
  model_->setText(test::manyParts());
  QTest::mouseClick(speakBar(), Qt::LeftButton);
  ASSERT_TRUE(model_->isSynthesizing());
  EXPECT_EQ(speakBar()->text(), "Stop");
  // The bar is fetched as a QPushButton, and the cast relies on it being a ProminentButton;
  // stopRed is the fill the look test checks white text against.
  EXPECT_EQ(static_cast<ProminentButton*>(speakBar())->tint(), stopRed());
  EXPECT_TRUE(shown("progress"));
  EXPECT_EQ(text("statusLine"), model_->statusText());
  // No other control is disabled while a job runs.
  for (const char* name : {"editor", "voice", "language", "quality", "speed", "tag <sigh>", "history", "settings"}) {
    EXPECT_TRUE(find(name)->isEnabled()) << name;
  }
  ASSERT_TRUE(waitForJobWhileListening(*model_));

  // The job is done but its audio still plays: Stop stays until the last part has been heard.
  EXPECT_EQ(speakBar()->text(), "Stop");
  playToTheEnd();
  EXPECT_EQ(speakBar()->text(), "Speak");
  EXPECT_TRUE(shown("progress"));  // keeps its last value after the job
  EXPECT_EQ(find<QProgressBar>("progress")->value(), find<QProgressBar>("progress")->maximum());
  const QString finished =
      QString::asprintf("Synthesized %.1f s of audio in %.2f s", *model_->audioSeconds(), *model_->elapsed());
  EXPECT_EQ(text("statusLine"), finished);
  EXPECT_TRUE(QRegularExpression("^Synthesized \\d+\\.\\d s of audio in \\d+\\.\\d\\d s$").match(finished).hasMatch());
  EXPECT_TRUE(find("saveWAV")->isEnabled());
  EXPECT_TRUE(find("copyAudio")->isEnabled());

  // Stopped part-way: "Stopped", and the audio made so far can still be saved.
  QTest::mouseClick(speakBar(), Qt::LeftButton);
  ASSERT_TRUE(model_->isSynthesizing());
  QTest::mouseClick(speakBar(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
  EXPECT_EQ(text("statusLine"), "Stopped");
  EXPECT_EQ(speakBar()->text(), "Speak");
  EXPECT_FALSE(audio_->isRunning());  // silent at once
  // How much audio exists when the job stops depends on timing, so Save is tied to lastAudio
  // rather than to a fixed value.
  EXPECT_EQ(find("saveWAV")->isEnabled(), !model_->lastAudio().empty());
}

TEST_F(MainViewTest, TabFollowsTheVisualOrderSpaceSpeaksAndReturnStops) {
  model_->setText("Hello.");
  // Speaking enables Save and Copy, and the failed load shows the error box, so every focusable
  // control is on screen.
  speakAndWait();
  load(dir_.file("missing.txt"));  // the error box too
  view_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
  find("history")->setFocus();
  std::vector<std::string> order;
  // Eighteen tabs from History: the fifteen controls once, then the first three again, showing
  // that the order wraps round.
  for (int i = 0; i < 18; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "after " << i << " tabs";
    // Widgets without an object name, such as the quality segment, are recorded by their
    // accessible name; only one segment appears in the chain.
    order.push_back(focused->objectName().isEmpty() ? focused->accessibleName().toStdString()
                                                    : focused->objectName().toStdString());
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  const std::vector<std::string> expected{
      "history",     "settings",     "editor",     "voice",    "language",     "Standard (8 steps)", "speed",
      "tag <laugh>", "tag <breath>", "tag <sigh>", "speakBar", "dismissError", "errorDetailsToggle", "saveWAV",
      "copyAudio",   "history",      "settings",   "editor"};
  EXPECT_EQ(order, expected);

  QTest::mouseClick(find<QToolButton>("dismissError"), Qt::LeftButton);
  speakBar()->setFocus();
  // A spy rather than a state check, so a job that ends quickly is still seen starting; its first
  // change must be to true.
  QSignalSpy jobs(model_.get(), &AppModel::isSynthesizingChanged);
  QTest::keyClick(speakBar(), Qt::Key_Space);
  ASSERT_GE(jobs.count(), 1);
  EXPECT_TRUE(jobs.first().first().toBool());
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));

  // Return presses the focused button too: Stop silences what still plays; History opens its sheet.
  ASSERT_EQ(speakBar()->text(), "Stop");
  QTest::keyClick(speakBar(), Qt::Key_Return);
  EXPECT_FALSE(model_->player().isPlaying());
  EXPECT_EQ(speakBar()->text(), "Speak");
  find("history")->setFocus();
  QTest::keyClick(find("history"), Qt::Key_Return);
  EXPECT_TRUE(view_->showHistory());
  // Closes the sheet before the fixture tears down.
  view_->dismissSheets();
}

TEST_F(MainViewTest, WidthsFollowTheFontAndTheEditorShowsNoNeedlessScrollBar) {
  // The widths are checked at 14 pt, and the font is restored before the layout checks below.
  const QFont original = QApplication::font();
  QFont large = original;
  large.setPointSizeF(14);
  QApplication::setFont(large);
  // A separate view built after the font change, so its sizes come from the larger font.
  MainView view(*model_);
  view.resize(view.minimumSizeHint().expandedTo(QSize(760, 620)));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* readout = view.findChild<QLabel*>("speedReadout");
  // The readout must fit the text at the minimum, an off-grid middle and the maximum speed.
  for (double speed : {0.7, 1.05, 1.5}) {
    model_->setSpeed(speed);
    EXPECT_GE(readout->contentsRect().width(), readout->fontMetrics().horizontalAdvance(readout->text()))
        << readout->text().toStdString();
  }
  for (QAbstractButton* segment : view.findChild<QWidget*>("quality")->findChildren<QAbstractButton*>()) {
    // Each segment needs at least 8 pixels beyond its text width.
    EXPECT_GE(segment->width(), segment->fontMetrics().horizontalAdvance(segment->text()) + 8)
        << segment->text().toStdString();
  }
  QApplication::setFont(original);

  // The placeholder sits where typed text starts.
  auto* edit = view.findChild<QPlainTextEdit*>("editor");
  auto* card = view.findChild<TextEditor*>("editorCard");
  // A fresh cursor sits at position 0; its rectangle is mapped from the viewport into the card's
  // coordinates to compare with the placeholder label's geometry.
  const QPoint typed = edit->viewport()->mapTo(card, edit->cursorRect(QTextCursor(edit->document())).topLeft());
  EXPECT_EQ(view.findChild<QLabel*>("placeholder")->geometry().topLeft(), typed);

  // Enough lines for a vertical scroll bar bring no horizontal one.
  QStringList lines;
  // Eighty short lines overflow the height but not the width, so any horizontal bar would be
  // needless.
  for (int i = 0; i < 80; ++i) lines.push_back(QStringLiteral("Line %1 of a long text.").arg(i));
  model_->setText(lines.join(u'\n'));
  test::settle();
  EXPECT_TRUE(edit->verticalScrollBar()->isVisible());
  EXPECT_FALSE(edit->horizontalScrollBar()->isVisible());
}

TEST_F(MainViewTest, EveryControlTheKeyboardReachesHasAnAccessibleName) {
  model_->setText("Hello.");
  speakAndWait();
  load(dir_.file("missing.txt"));  // the error box too
  int reached = 0;
  for (QWidget* widget : view_->findChildren<QWidget*>()) {
    // Only widgets in the tab chain that are shown count.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(view_.get())) continue;
    ++reached;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
  EXPECT_GE(reached, 14);
  // The status line is read as its text.
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(find("statusLine"));
  EXPECT_EQ(status->text(QAccessible::Name), text("statusLine"));
}

// The text the follow-along highlight covers in the editor, or "-" when there is none.
QString highlightedText(const QPlainTextEdit& editor) {
  // Only the first extra selection is read; selectedText marks line breaks with U+2029, which is
  // turned into '\n' to compare with plain strings.
  const QList<QTextEdit::ExtraSelection> selections = editor.extraSelections();
  if (selections.isEmpty()) return QStringLiteral("-");
  return selections.first().cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

TEST_F(MainViewTest, FollowAlongHighlightsEachPartAsItIsHeardAndPauseHoldsIt) {
  // Mixed CRLF and LF blank lines split the text into three parts; the highlight covers each
  // part's text without its line endings.
  model_->setText("First part.\r\n\r\nSecond part.\n\nThird part.");
  synthesizeAndWait();
  // There is one sample buffer per part, so advancing by a buffer's size plays exactly that part.
  const auto& pieces = audio_->scheduledOnLastStream();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(highlightedText(*editor()), "First part.");
  QPushButton* pause = find<QPushButton>("pause");
  EXPECT_TRUE(pause->isVisibleTo(view_.get()));
  EXPECT_EQ(pause->text(), "Pause");

  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_EQ(pause->text(), "Resume");
  EXPECT_EQ(pause->accessibleName(), "Resume");
  EXPECT_EQ(text("statusLine"), "Paused — part 1 of 3");
  // A whole part's worth of samples while paused must not move the highlight.
  audio_->advance(static_cast<std::int64_t>(pieces[0].size()));
  test::settle();
  EXPECT_EQ(highlightedText(*editor()), "First part.") << "nothing is heard while paused";

  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_EQ(pause->text(), "Pause");
  std::vector<QString> heard;
  for (const auto& piece : pieces) {
    // The first advance now plays part 1, moving the highlight to part 2; after the third, nothing
    // is highlighted.
    audio_->advance(static_cast<std::int64_t>(piece.size()));
    test::settle();
    heard.push_back(highlightedText(*editor()));
  }
  EXPECT_EQ(heard, (std::vector<QString>{"Second part.", "Third part.", "-"}));
  EXPECT_FALSE(pause->isVisibleTo(view_.get())) << "nothing left to pause";
}

TEST_F(MainViewTest, EditingEndsTheHighlightAndSpeakFromCursorStartsAtItsSentence) {
  model_->setText("First part.\r\n\r\nSecond part. Still second.\n\nThird part.");
  QTextCursor cursor = editor()->textCursor();
  // The cursor is inside the first sentence of the second paragraph.
  cursor.setPosition(editor()->toPlainText().indexOf(QStringLiteral("part. Still")));
  editor()->setTextCursor(cursor);
  view_->speakFromCursor();
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
  ASSERT_EQ(model_->history().size(), 1u);
  // Speech starts at the cursor's sentence and runs to the end of the text.
  EXPECT_EQ(model_->history()[0].text, "Second part. Still second.\n\nThird part.");
  EXPECT_EQ(highlightedText(*editor()), "Second part.") << "the sentence heard, not the whole part";
  EXPECT_EQ(editor()->textCursor().position(), cursor.position()) << "the highlight leaves the cursor alone";

  editor()->setFocus();
  // Any keystroke drops the highlight at once.
  QTest::keyClick(editor(), Qt::Key_X);
  EXPECT_EQ(highlightedText(*editor()), "-");
  // Hearing the first piece still moves heardPart to 1, but the highlight does not return.
  audio_->advance(static_cast<std::int64_t>(audio_->scheduledOnLastStream()[0].size()));
  test::settle();
  EXPECT_EQ(model_->heardPart(), 1u);
  EXPECT_EQ(highlightedText(*editor()), "-") << "the edited text no longer matches the speech";
}

TEST_F(MainViewTest, TheHeardPartIsScrolledIntoView) {
  model_->setText(test::manyParts());
  QScrollBar* bar = editor()->verticalScrollBar();
  // Scrolled to the bottom first, so the first part starts out of view.
  bar->setValue(bar->maximum());
  ASSERT_GT(bar->value(), 0);
  QTest::mouseClick(speakBar(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return model_->heardPart() == 0u; }));
  ASSERT_EQ(highlightedText(*editor()), "Part 1 of a long text.");
  QTextCursor first(editor()->document());
  // The first line must be inside the viewport, so the editor scrolled back up.
  EXPECT_TRUE(editor()->viewport()->rect().contains(editor()->cursorRect(first)));

  // Hearing part after part (the job keeps just ahead), the highlight stays in view to the last.
  for (std::size_t part = 0; part < 39; ++part) {
    ASSERT_TRUE(test::waitUntil([&] { return audio_->scheduledOnLastStream().size() > part; }));
    audio_->advance(static_cast<std::int64_t>(audio_->scheduledOnLastStream()[part].size()));
    ASSERT_TRUE(test::waitUntil([&] { return model_->heardPart() == part + 1; }));
  }
  ASSERT_EQ(highlightedText(*editor()), "Part 40 of a long text.");
  QTextCursor last(editor()->document());
  // The rectangle is measured at the highlight's start.
  last.setPosition(editor()->extraSelections().first().cursor.selectionStart());
  EXPECT_TRUE(editor()->viewport()->rect().contains(editor()->cursorRect(last)));
}

// While listening: the highlight moves sentence by sentence inside a part, the bar shows what has
// been heard with the time beside it, and the buttons beside Pause jump between sentences.
TEST_F(MainViewTest, TheHighlightTheTimeAndTheJumpButtonsFollowWhatIsHeard) {
  // Two parts: "Hello. World." with two sentences, then "Again.".
  model_->setText("Hello. World.\n\nAgain.");
  synthesizeAndWait();
  const std::vector<std::vector<float>> pieces = audio_->scheduledOnLastStream();
  ASSERT_EQ(pieces.size(), 2u);
  auto* previous = find<QPushButton>("previousSentence");
  auto* next = find<QPushButton>("nextSentence");
  auto* time = find<QLabel>("listeningTime");
  auto* bar = find<QProgressBar>("progress");
  EXPECT_TRUE(previous->isVisibleTo(view_.get()));
  EXPECT_TRUE(next->isVisibleTo(view_.get()));
  EXPECT_EQ(previous->accessibleName(), "Previous sentence");
  EXPECT_EQ(next->accessibleName(), "Next sentence");
  EXPECT_EQ(next->toolTip(), "Next sentence (Alt+Right)");
  EXPECT_TRUE(next->isEnabled());
  EXPECT_EQ(highlightedText(*editor()), "Hello.");
  // All made, nothing heard yet: the bar follows the ear, not the synthesis.
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(time->isVisibleTo(view_.get()));
  // The label's text comes from listeningTimeText applied to the model's listening time.
  EXPECT_EQ(time->text(), listeningTimeText(*model_->listeningTime()));
  EXPECT_TRUE(time->text().startsWith("0:00 heard · 0:0")) << time->text().toStdString();
  // Read when the focus reaches it, never announced by itself.
  EXPECT_EQ(time->focusPolicy(), Qt::StrongFocus);
  EXPECT_NE(QAccessible::queryAccessibleInterface(time)->role(), QAccessible::Notification);

  // Half the first piece and a little more lands inside the second sentence, as the highlight
  // shows.
  audio_->advance(static_cast<std::int64_t>(pieces[0].size() / 2 + 800));
  test::settle();
  EXPECT_EQ(highlightedText(*editor()), "World.");
  EXPECT_GT(bar->value(), 0);
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !model_->isSynthesizing(); }));
  // A few samples let the position after the jump be heard.
  audio_->advance(10);
  test::settle();
  EXPECT_EQ(highlightedText(*editor()), "Again.");
  EXPECT_FALSE(next->isEnabled()) << "the last sentence: nowhere to go";

  playToTheEnd();
  test::settle();
  // After the last sample, the jump buttons and the time hide.
  EXPECT_FALSE(previous->isVisibleTo(view_.get()));
  EXPECT_FALSE(time->isVisibleTo(view_.get()));
}

TEST(ListeningTimeTextTest, ReadsAsAClock) {
  // The third field adds "about"; 7.2 s left reads as 0:08, 65.9 s heard as 1:05, and hours appear
  // only from an hour up, as in 1:00:00 and 1:02:05.
  EXPECT_EQ(listeningTimeText({0, 7.2, true}), "0:00 heard · about 0:08 left");
  EXPECT_EQ(listeningTimeText({65.9, 3600, false}), "1:05 heard · 1:00:00 left");
  EXPECT_EQ(listeningTimeText({3725, 0, false}), "1:02:05 heard · 0:00 left");
}

}  // namespace
}  // namespace wendra::ui
