// The history sheet, opened from the main window's "History" button on the real model: its rows
// in the model's order, live updates, deletion by id, "Clear all" on disk, "Speak again" with and
// without a job running, and the keys that close it.

#include "ui/history_view.h"

#include <cmath>
#include <limits>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/main_view.h"
#include "ui/root_view.h"
#include "ui/two_line_label.h"
#include "ui/wendra_tts_app.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

HistoryItem entry(const char* text, const char* voice, const char* lang, double date) {
  return {QUuid::createUuid(), text, voice, lang, date};
}

class HistoryViewTest : public test::WindowTest {
 protected:
  // The app with `items` as the history it loads at start.
  void start(const std::vector<HistoryItem>& items) {
    if (!items.empty()) {
      ASSERT_TRUE(saveHistory(historyFilePath(dir_.path().string()), items));
    }
    app_ = std::make_unique<WendraTTSApp>(makeSetup(/*installed=*/true));
    app_->model().setSpeed(1.0);
    app_->showWindow();
  }
  HistoryView* open() {
    MainView* main = app_->rootView().mainView();
    QTest::mouseClick(main->findChild<QPushButton*>("history"), Qt::LeftButton);
    EXPECT_TRUE(main->showHistory());
    return qobject_cast<HistoryView*>(main->sheet());
  }
  static std::vector<std::string> rowTexts(const HistoryView& sheet) {
    std::vector<std::string> texts;
    for (const QUuid& id : sheet.rowIds())
      texts.push_back(sheet.row(id)->findChild<TwoLineLabel*>()->text().toStdString());
    return texts;
  }
  std::vector<HistoryItem> onDisk() const {
    app_->model().flushHistory();
    return loadHistory(historyFilePath(dir_.path().string()));
  }

  std::unique_ptr<WendraTTSApp> app_;
};

TEST_F(HistoryViewTest, RowsFollowTheHistoryAndDeleteByIdOnDiskAtOnce) {
  const std::vector<HistoryItem> items{entry("Same text.", "F2", "de", 8.0e8), entry("Same text.", "M1", "ko", 7.9e8),
                                       entry("Line one\nline two\nline three\nline four", "F1", "en", 7.8e8)};
  start(items);
  HistoryView* sheet = open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->rowIds(), (std::vector<QUuid>{items[0].id, items[1].id, items[2].id}));
  const QString caption = sheet->row(items[1].id)->findChild<QLabel*>("historyCaption")->text();
  EXPECT_TRUE(caption.startsWith(QString::fromUtf8("M1 · ko · "))) << caption.toStdString();
  EXPECT_EQ(sheet->row(items[2].id)->findChild<TwoLineLabel*>()->shownLines().size(), 2);
  EXPECT_EQ(sheet->row(items[2].id)->findChild<QToolButton*>("delete")->toolTip(), "Delete");

  // Deleting the second of two equal texts removes that row only, and the file at once.
  QWidget* firstRow = sheet->row(items[0].id);
  QTest::mouseClick(sheet->row(items[1].id)->findChild<QToolButton*>("delete"), Qt::LeftButton);
  EXPECT_EQ(sheet->rowIds(), (std::vector<QUuid>{items[0].id, items[2].id}));
  EXPECT_EQ(sheet->row(items[0].id), firstRow);
  ASSERT_EQ(onDisk().size(), 2u);
  EXPECT_EQ(onDisk()[0].id, items[0].id);

  // A job finishing while the sheet is open puts its text on top.
  app_->model().setText("Hello.");
  app_->model().speak();
  ASSERT_TRUE(test::waitUntil([&] { return !app_->model().isSynthesizing(); }));
  EXPECT_EQ(rowTexts(*sheet), (std::vector<std::string>{"Hello.", "Same text.", items[2].text}));
}

TEST_F(HistoryViewTest, ClearAllEmptiesTheListForTheNextStartToo) {
  start({entry("One.", "F1", "en", 1), entry("Two.", "F1", "en", 2)});
  HistoryView* sheet = open();
  auto* clearAll = sheet->findChild<QPushButton*>("clearAll");
  ASSERT_TRUE(clearAll->isEnabled());
  EXPECT_FALSE(sheet->findChild<QLabel*>("emptyHistory")->isVisibleTo(sheet));
  QTest::mouseClick(clearAll, Qt::LeftButton);
  EXPECT_TRUE(sheet->isVisible());  // no confirmation, no closing
  EXPECT_TRUE(sheet->rowIds().empty());
  EXPECT_TRUE(sheet->findChild<QLabel*>("emptyHistory")->isVisibleTo(sheet));
  EXPECT_FALSE(clearAll->isEnabled());

  app_.reset();
  start({});
  EXPECT_TRUE(app_->model().history().empty());
  sheet = open();
  EXPECT_EQ(sheet->findChild<QLabel*>("emptyHistory")->text(), "Texts you speak will appear here.");
  EXPECT_FALSE(sheet->findChild<QPushButton*>("clearAll")->isEnabled());

  // Return presses the default button, "Done".
  QPointer<HistoryView> closing = sheet;
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_FALSE(app_->rootView().mainView()->showHistory());
  test::settle();
  EXPECT_TRUE(closing.isNull());
}

TEST_F(HistoryViewTest, SpeakAgainTakesTheEntryClosesAndSpeaksUnlessAJobRuns) {
  const HistoryItem hello = entry("Hello.", "M3", "fr", 5);
  start({hello});
  AppModel& model = app_->model();

  // While a job runs: the entry's choices are taken and the sheet closes, but no job starts.
  model.setText(test::manyParts());
  model.speak();
  ASSERT_TRUE(model.isSynthesizing());
  QSignalSpy jobs(&model, &AppModel::isSynthesizingChanged);
  HistoryView* sheet = open();
  QTest::mouseClick(sheet->row(hello.id)->findChild<QPushButton*>("speakAgain"), Qt::LeftButton);
  EXPECT_FALSE(app_->rootView().mainView()->showHistory());
  EXPECT_EQ(model.text(), "Hello.");
  EXPECT_EQ(model.voice(), "M3");
  EXPECT_EQ(model.language(), "fr");
  ASSERT_TRUE(waitForJobWhileListening(model));
  EXPECT_EQ(jobs.count(), 1);  // only the running job's end

  // Idle: it speaks the entry, which then moves to the top of the history.
  model.setText("Something else.");
  sheet = open();
  QSignalSpy started(&model, &AppModel::isSynthesizingChanged);
  QTest::mouseClick(sheet->row(hello.id)->findChild<QPushButton*>("speakAgain"), Qt::LeftButton);
  ASSERT_GE(started.count(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return !model.isSynthesizing(); }));
  EXPECT_EQ(model.history().front().text, "Hello.");
}

TEST_F(HistoryViewTest, TabFollowsTheRowsThenClearAllThenDoneAndReturnPressesTheFocusedButton) {
  const std::vector<HistoryItem> items{entry("One.", "F1", "en", 2), entry("Two.", "F2", "de", 1)};
  start(items);
  HistoryView* sheet = open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  auto* done = sheet->findChild<QPushButton*>("done");
  auto* clearAll = sheet->findChild<QPushButton*>("clearAll");
  EXPECT_EQ(QApplication::focusWidget(), done);

  // From the opening focus, Shift+Tab reaches "Clear all" (not a row's Delete), Tab the first row.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), clearAll);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), done);
  const std::vector<QWidget*> expected{sheet->row(items[0].id)->findChild<QPushButton*>("speakAgain"),
                                       sheet->row(items[0].id)->findChild<QToolButton*>("delete"),
                                       sheet->row(items[1].id)->findChild<QPushButton*>("speakAgain"),
                                       sheet->row(items[1].id)->findChild<QToolButton*>("delete"),
                                       clearAll,
                                       done};
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }

  // Return on a focused button presses it: the second row's Delete, not "Done".
  QWidget* secondDelete = expected[3];
  secondDelete->setFocus();
  QTest::keyClick(secondDelete, Qt::Key_Return);
  EXPECT_EQ(sheet->rowIds(), (std::vector<QUuid>{items[0].id}));
  EXPECT_TRUE(sheet->isVisible());
}

TEST_F(HistoryViewTest, RowsShowTwoLinesInTheTextsDirectionAndClearAllLooksDisabled) {
  const std::vector<HistoryItem> items{
      entry("Line one\nline two\nline three\nline four", "F1", "en", 3),
      entry("\u0645\u0631\u062d\u0628\u0627 \u0628\u0643\u0645. \u0643\u064a\u0641 \u062d\u0627\u0644\u0643\u061f",
            "F1", "ar", 2),
      entry("Short.", "F1", "en", 1)};
  // Entries of a megabyte each, as an older version kept them: measured and drawn only as far as
  // their two lines go.
  std::vector<HistoryItem> withLong = items;
  for (int i = 0; i < 3; ++i) {
    std::string words;
    while (words.size() < (1 << 20)) words += "word" + std::to_string(i) + " ";
    withLong.push_back({QUuid::createUuid(), words, "F1", "en", 0.0 - i});
  }
  start(withLong);
  HistoryView* sheet = open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  const auto* lines = sheet->row(items[0].id)->findChild<TwoLineLabel*>();
  EXPECT_EQ(lines->shownLines(), (QStringList{"Line one", QString::fromUtf8("line two…")}));
  for (std::size_t i = items.size(); i < withLong.size(); ++i) {
    const auto* label = sheet->row(withLong[i].id)->findChild<TwoLineLabel*>();
    const QStringList shown = label->shownLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("word%1 word").arg(i - items.size())));
    EXPECT_TRUE(shown[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
    EXPECT_LE(label->sizeHint().width(), 400);
  }

  // Where the ink is: the Arabic row from the right edge, the English one from the left.
  const auto inkSpan = [](QWidget* label) {
    const QImage image = label->grab().toImage();
    const QRgb background = image.pixel(image.width() / 2, image.height() - 1);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != background) left = std::min(left, x), right = std::max(right, x);
    return std::pair{left, image.width() - 1 - right};
  };
  auto* arabic = sheet->row(items[1].id)->findChild<TwoLineLabel*>();
  EXPECT_EQ(arabic->direction(), Qt::RightToLeft);
  const auto [arabicLeft, arabicRight] = inkSpan(arabic);
  EXPECT_LT(arabicRight, 4);
  EXPECT_GT(arabicLeft, arabic->width() / 3);
  const auto [shortLeft, shortRight] = inkSpan(sheet->row(items[2].id)->findChild<TwoLineLabel*>());
  EXPECT_LT(shortLeft, 4);
  EXPECT_GT(shortRight, arabic->width() / 3);

  // Disabled, "Clear all" draws in the palette's disabled colour, not in red.
  QTest::mouseClick(sheet->findChild<QPushButton*>("clearAll"), Qt::LeftButton);
  auto* clearAll = sheet->findChild<QPushButton*>("clearAll");
  ASSERT_FALSE(clearAll->isEnabled());
  const QImage drawn = clearAll->grab().toImage();
  int reddish = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor pixel = drawn.pixelColor(x, y);
      if (pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60) ++reddish;
    }
  EXPECT_EQ(reddish, 0);
}

TEST(HistoryDateText, AbbreviatedDateAndShortTimeInTheLocale) {
  qputenv("TZ", "UTC");
  tzset();
  const double dec17 = 819'169'500;  // 2026-12-17 03:05:00 UTC
  EXPECT_EQ(historyDateText(dec17, QLocale(QLocale::English, QLocale::UnitedStates)).toStdString(),
            "Dec 17, 2026, 3:05 AM");
  EXPECT_EQ(historyDateText(dec17, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "17. Dez. 2026, 03:05");
  EXPECT_EQ(historyDateText(dec17, QLocale::c()).toStdString(), "17 Dec 2026, 03:05");
  // A hand-edited file's impossible dates show no date (and convert nothing out of range).
  for (double impossible : {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(historyDateText(impossible, QLocale::c()), QString()) << impossible;
  }
}

}  // namespace
}  // namespace wendra::ui
