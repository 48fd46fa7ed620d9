// The settings sheet, opened from the main window on a copy of the fixture models: "Re-check
// files" by the completeness rule (and the window leaving for the download screen when files
// are missing), "Re-download model", the result line, and the About links.

#include "ui/settings_view.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/download_view.h"
#include "ui/link_button.h"
#include "ui/main_view.h"
#include "ui/root_view.h"
#include "ui/wendra_tts_app.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

// Records the links the sheet asks the desktop to open.
class LinkRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

class SettingsViewTest : public test::WindowTest {
 protected:
  // `adjust` may change the plan (which files it expects) before the app starts.
  void start(const std::function<void(AppModelSetup&)>& adjust = {}) {
    AppModelSetup setup = makeSetup(Models::copy);
    if (adjust) adjust(setup);
    app_ = std::make_unique<WendraTTSApp>(std::move(setup));
    app_->showWindow();
  }
  SettingsView* open() {
    MainView* main = app_->rootView().mainView();
    EXPECT_NE(main, nullptr);
    QTest::mouseClick(main->findChild<QPushButton*>("settings"), Qt::LeftButton);
    return qobject_cast<SettingsView*>(main->sheet());
  }
  void recheck(SettingsView* sheet) { QTest::mouseClick(sheet->findChild<QPushButton*>("recheck"), Qt::LeftButton); }
  std::string modelFile(const std::string& path) const { return dir_.file("Models/" + path); }
  static std::string voiceStyle() { return "voice_styles/F1.json"; }

  std::unique_ptr<WendraTTSApp> app_;
};

TEST_F(SettingsViewTest, RecheckOfACompleteSetSaysSoAndTheResultIsGoneOnReopening) {
  start();
  SettingsView* sheet = open();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>("storedIn")->text(), QString::fromStdString("Stored in " + dir_.file("Models")));
  EXPECT_FALSE(sheet->findChild<QLabel*>("checkResult")->isVisibleTo(sheet));
  recheck(sheet);
  EXPECT_EQ(sheet->checkResult(), "All model files are present and the right size.");
  EXPECT_TRUE(sheet->findChild<QLabel*>("checkResult")->isVisibleTo(sheet));
  EXPECT_TRUE(sheet->isVisible());

  QTest::mouseClick(sheet->findChild<QPushButton*>("done"), Qt::LeftButton);
  EXPECT_FALSE(app_->rootView().mainView()->showSettings());
  sheet = open();
  EXPECT_EQ(sheet->checkResult(), "");
  EXPECT_FALSE(sheet->findChild<QLabel*>("checkResult")->isVisibleTo(sheet));
}

struct IncompleteVoice {
  const char* name;
  bool exact;          // the voice style is an exact entry (else judged by the 100000-byte rule)
  std::int64_t bytes;  // what the voice style file holds when checked
};

class SettingsRecheckTest : public SettingsViewTest, public testing::WithParamInterface<IncompleteVoice> {};

TEST_P(SettingsRecheckTest, FindsTheFileIncompleteAndTheWindowShowsTheDownloadScreen) {
  const IncompleteVoice& c = GetParam();
  start([&](AppModelSetup& setup) {
    if (c.exact) return;
    for (ModelFile& file : setup.downloadPlan.files) {
      if (file.path == voiceStyle()) file = {file.path, 300000, false};
    }
    std::filesystem::resize_file(modelFile(voiceStyle()), 100001);  // complete until the test shrinks it
  });
  ASSERT_NE(app_->rootView().mainView(), nullptr);
  QPointer<SettingsView> sheet = open();
  std::filesystem::resize_file(modelFile(voiceStyle()), static_cast<std::uintmax_t>(c.bytes));
  recheck(sheet);
  ASSERT_FALSE(sheet.isNull());  // deleted later, not during its own button's handler
  EXPECT_EQ(sheet->checkResult(), "Some files are missing or incomplete.");
  EXPECT_NE(qobject_cast<DownloadView*>(app_->rootView().screen()), nullptr);
  EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());  // gone with the main view, at once
  test::settle();
  EXPECT_TRUE(sheet.isNull());
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsRecheckTest,
                         testing::Values(IncompleteVoice{"ExactFileCutShort", true, 10},
                                         IncompleteVoice{"InexactFileOfExactly100000Bytes", false, 100000}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SettingsViewTest, RedownloadClosesTheSheetAndDownloadsEverythingAgain) {
  start();
  SettingsView* sheet = open();
  server_.clearRequests();
  QTest::mouseClick(sheet->findChild<QPushButton*>("redownload"), Qt::LeftButton);
  EXPECT_FALSE(app_->rootView().mainView() && app_->rootView().mainView()->showSettings());
  EXPECT_NE(qobject_cast<DownloadView*>(app_->rootView().screen()), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return app_->rootView().mainView() != nullptr; }));
  EXPECT_EQ(server_.requests().size(), test::fixtureFileList().size());
}

TEST_F(SettingsViewTest, AboutLinksOpenInTheBrowser) {
  start();
  SettingsView* sheet = open();
  LinkRecorder recorder;
  QDesktopServices::setUrlHandler("https", &recorder, "open");
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  for (const char* name : {"modelPageLink", "sourceLink"}) {
    auto* link = sheet->findChild<LinkButton*>(name);
    ASSERT_NE(link, nullptr);
    // A link for screen readers, reached with Tab and followed with Return.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->role(), QAccessible::Link);
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Return);
  }
  EXPECT_TRUE(sheet->isVisible());  // Return followed the link instead of pressing "Done"
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(recorder.opened.size(), 2);
  EXPECT_EQ(recorder.opened[1].toString().toStdString(), sourceRepositoryURL());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->findChild<LinkButton*>("sourceLink"))->text(QAccessible::Name),
            repositoryLinkLabel(QString::fromStdString(sourceRepositoryURL())));
  EXPECT_EQ(repositoryLinkLabel("https://github.com/wendra-tts/wendra-tts/"),
            "Based on github.com/wendra-tts/wendra-tts");
}

}  // namespace
}  // namespace wendra::ui

#include "settings_view_test.moc"
