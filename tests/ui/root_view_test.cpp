// The root view swaps the download screen and a fresh main view on the downloader's state alone,
// and tells the model that the files changed only when the state becomes ready later on.

#include "ui/root_view.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/download_view.h"
#include "ui/main_view.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

using State = ModelDownloader::State;

class RootViewTest : public test::WindowTest {};

TEST_F(RootViewTest, StartingReadyShowsTheMainViewAndTellsTheModelNothing) {
  AppModel model(makeSetup(/*installed=*/true));
  QSignalSpy filesChanged(&model, &AppModel::modelFilesChanged);
  RootView root(model);
  root.show();
  test::settle();
  EXPECT_NE(root.mainView(), nullptr);
  EXPECT_EQ(filesChanged.count(), 0);
}

TEST_F(RootViewTest, FinishedDownloadSwitchesToAFreshMainViewAndDropsLoadedModels) {
  AppModel model(makeSetup(/*installed=*/false));
  QSignalSpy filesChanged(&model, &AppModel::modelFilesChanged);
  RootView root(model);
  root.show();
  ASSERT_NE(qobject_cast<DownloadView*>(root.screen()), nullptr);

  QTest::mouseClick(root.findChild<QPushButton*>("downloadModel"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return root.mainView() != nullptr; }));
  ASSERT_TRUE(test::waitUntil([&] { return filesChanged.count() == 1; }));
  // The model's own warm-up on "ready" and the window's modelChanged make a single load.
  test::settle();
  EXPECT_EQ(model.engine().status().result().pipelinesLoaded, 1u);
  QPointer<MainView> first = root.mainView();

  // Re-downloading goes through the download screen and back to a new main view.
  model.downloader().reinstall();
  EXPECT_NE(qobject_cast<DownloadView*>(root.screen()), nullptr);
  test::settle();
  EXPECT_TRUE(first.isNull());
  ASSERT_TRUE(test::waitUntil([&] { return root.mainView() != nullptr; }));
  EXPECT_NE(root.mainView(), first.data());
  ASSERT_TRUE(test::waitUntil([&] { return filesChanged.count() == 2; }));

  // Other state changes tell the model nothing.
  model.downloader().check();
  test::settle();
  EXPECT_EQ(filesChanged.count(), 2);
}

}  // namespace
}  // namespace wendra::ui
