// The history sheet, opened from the main window's "History" button on the real model: its rows
// in the model's order, live updates, deletion by id, "Clear all" on disk, "Speak again" with and
// without a job running, and the keys that close it.

#include "ui/history_view.h"

#include <cmath>
#include <limits>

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
  std::vector<HistoryItem> onDisk() const { return loadHistory(historyFilePath(dir_.path().string())); }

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
  ASSERT_TRUE(test::waitUntil([&] { return !model.isSynthesizing(); }));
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
