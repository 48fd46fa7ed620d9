// The first-run download screen on the real downloader, fetching the fixture model set from the
// in-process HTTP server: what it shows and offers in each state, and its buttons' effects.

#include "ui/download_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/file_lock.h"
#include "download/byte_format.h"
#include "download/model_downloader.h"
#include "ui/error_block.h"
#include "ui/root_view.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

using State = ModelDownloader::State;

// Each test gets a fresh AppModel from makeSetup with installed set to false, so the downloader
// starts in needsDownload. The view is built on that downloader, and server_ is inherited from
// WindowTest.
class DownloadViewTest : public test::WindowTest {
 protected:
  void SetUp() override {
    model_ = std::make_unique<AppModel>(makeSetup(/*installed=*/false));
    // The view is given the downloader owned by model_. Because view_ is declared after model_, it
    // is destroyed first.
    view_ = std::make_unique<DownloadView>(model_->downloader());
    view_->show();
  }

  template <typename T = QWidget>
  T* find(const char* name) const {
    return test::findIn<T>(*view_, name);
  }
  // isVisibleTo checks visibility relative to the view, so a widget inside a hidden parent counts
  // as not shown.
  bool shown(const char* name) const { return find(name)->isVisibleTo(view_.get()); }
  QString text(const char* name) const { return find<QLabel>(name)->text(); }
  // The names of the action buttons that are shown, left to right.
  std::vector<std::string> buttons() const {
    std::vector<std::string> names;
    for (const char* name : {"resume", "retryFromScratch", "cancel", "downloadModel"}) {
      if (shown(name)) names.push_back(find<QPushButton>(name)->text().toStdString());
    }
    return names;
  }
  ModelDownloader& downloader() { return model_->downloader(); }
  // This is the first entry of the fixture list, the file the downloader fetches first, as the
  // "Downloading" line checks.
  std::string firstFile() const { return test::fixtureFileList().front().path; }
  // At 150 bytes per second the download stays in downloading long enough for the state, file line
  // and speed to be observed.
  void throttleFirstFile() { server_.setFault(firstFile(), test::faultWith(&test::ServedFault::bytesPerSecond, 150)); }

  std::unique_ptr<AppModel> model_;
  std::unique_ptr<DownloadView> view_;
};

TEST_F(DownloadViewTest, EachStateShowsItsButtonsAndLines) {
  // needsDownload, nothing on disk: zero of the full total, 0%, one prominent button.
  ASSERT_EQ(downloader().state(), State::needsDownload);
  EXPECT_EQ(buttons(), std::vector<std::string>{"Download model"});
  EXPECT_EQ(text("sizes"), "0 bytes of " + QString::fromStdString(formatByteCount(downloader().totalBytes())));
  EXPECT_EQ(text("percentage"), "0%");
  EXPECT_FALSE(shown("speed"));
  EXPECT_FALSE(shown("currentFile"));
  EXPECT_FALSE(shown("errorBlock"));

  // downloading: "Cancel" and the file being fetched, the first of the list.
  throttleFirstFile();
  // The click moves the state to downloading at once, so the check that follows needs no wait.
  QTest::mouseClick(find<QPushButton>("downloadModel"), Qt::LeftButton);
  ASSERT_EQ(downloader().state(), State::downloading);
  EXPECT_EQ(buttons(), std::vector<std::string>{"Cancel"});
  EXPECT_TRUE(shown("currentFile"));
  EXPECT_EQ(text("currentFile"), "Downloading " + QString::fromStdString(firstFile()));
  // speedText stays empty until a speed has been measured, so the speed line is only checked after
  // that.
  ASSERT_TRUE(test::waitUntil([&] { return !downloader().speedText().isEmpty(); }));
  EXPECT_TRUE(shown("speed"));
  EXPECT_EQ(text("speed"), downloader().speedText());

  // paused after "Cancel": "Resume" alone, no speed, no file line, no error.
  QTest::mouseClick(find<QPushButton>("cancel"), Qt::LeftButton);
  // Pausing after "Cancel" happens later, so the test waits for it.
  ASSERT_TRUE(test::waitUntil([&] { return downloader().state() == State::paused; }));
  EXPECT_EQ(buttons(), std::vector<std::string>{"Resume"});
  EXPECT_FALSE(shown("speed"));
  EXPECT_FALSE(shown("currentFile"));
  EXPECT_FALSE(shown("errorBlock"));
}

TEST_F(DownloadViewTest, AFailureShowsTheErrorWithCollapsedDetailsUntilResumeHidesIt) {
  // A 503 on the first file makes the download end in failed.
  server_.setFault(firstFile(), test::faultWith(&test::ServedFault::status, 503));
  QTest::mouseClick(find<QPushButton>("downloadModel"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return downloader().state() == State::failed; }));

  EXPECT_EQ(buttons(), (std::vector<std::string>{"Resume", "Retry from scratch"}));
  ASSERT_TRUE(shown("errorBlock"));
  EXPECT_EQ(text("errorTitle"), downloader().errorTitle());
  EXPECT_FALSE(shown("errorDetails"));
  QTest::mouseClick(find<QToolButton>("errorDetailsToggle"), Qt::LeftButton);
  EXPECT_TRUE(shown("errorDetails"));
  EXPECT_EQ(text("errorDetails"), downloader().errorDetails());
  EXPECT_TRUE(find<QLabel>("errorDetails")->textInteractionFlags() & Qt::TextSelectableByMouse);

  // With the fault cleared and the throttle back on, the resumed download is still running when
  // the checks below run.
  server_.clearFault(firstFile());
  throttleFirstFile();
  QTest::mouseClick(find<QPushButton>("resume"), Qt::LeftButton);
  EXPECT_FALSE(shown("errorBlock"));  // at once: start empties the error

  // The next failure shows the block anew, its details collapsed again.
  server_.setFault(firstFile(), test::faultWith(&test::ServedFault::status, 503));
  QTest::mouseClick(find<QPushButton>("cancel"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return downloader().state() == State::paused; }));
  QTest::mouseClick(find<QPushButton>("resume"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return downloader().state() == State::failed; }));
  EXPECT_TRUE(shown("errorBlock"));
  EXPECT_FALSE(shown("errorDetails"));

  // "Retry from scratch" starts over.
  server_.clearFault(firstFile());
  // "Retry from scratch" with the fault cleared hides the error and runs through to ready.
  QTest::mouseClick(find<QPushButton>("retryFromScratch"), Qt::LeftButton);
  EXPECT_FALSE(shown("errorBlock"));
  ASSERT_TRUE(test::waitUntil([&] { return downloader().state() == State::ready; }));
}

TEST_F(DownloadViewTest, ADownloadRunningElsewhereIsShownWithResume) {
  FileLock elsewhere;  // `wendra download`, or another window, on the same folder
  // This test holds the folder's download lock itself, so the click fails at once without any
  // transfer.
  ASSERT_EQ(elsewhere.tryLock(downloadLockPath(downloader().plan().modelsDir)), FileLock::Attempt::acquired);
  QTest::mouseClick(find<QPushButton>("downloadModel"), Qt::LeftButton);
  EXPECT_EQ(downloader().state(), State::failed);
  EXPECT_TRUE(shown("errorBlock"));
  EXPECT_EQ(text("errorTitle"), "Another Wendra download is using this folder.");
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Resume", "Retry from scratch"}));

  // Once the lock is released, "Resume" can take it and finish.
  elsewhere.release();
  QTest::mouseClick(find<QPushButton>("resume"), Qt::LeftButton);
  EXPECT_FALSE(shown("errorBlock"));
  ASSERT_TRUE(test::waitUntil([&] { return downloader().state() == State::ready; }));
}

// The fraction is truncated, not rounded: 0.999 shows 99%, and 0.005 shows 0%.
TEST(DownloadViewTexts, PercentageIsTruncated) {
  const struct {
    double overall;
    const char* shown;
  } cases[] = {{0.0, "0%"}, {0.005, "0%"}, {0.29, "29%"}, {0.57, "57%"}, {0.999, "99%"}, {1.0, "100%"}};
  for (const auto& c : cases) EXPECT_EQ(percentageText(c.overall), c.shown) << c.overall;
}

// The scheme and the trailing slash are dropped, while host, port and path stay.
TEST(DownloadViewTexts, SourceLineNamesHostAndPathWithoutScheme) {
  EXPECT_EQ(sourceLine("https://models.wendra-tts.org/v1/"), "Model files from models.wendra-tts.org/v1");
  EXPECT_EQ(sourceLine("http://127.0.0.1:8123/models/"), "Model files from 127.0.0.1:8123/models");
}

TEST(DownloadViewTexts, IntroductionSaysYourComputer) {
  EXPECT_TRUE(downloadIntroduction().contains("completely on your computer, with no cloud"));
  EXPECT_FALSE(downloadIntroduction().contains("Mac"));
}

}  // namespace
}  // namespace wendra::ui
