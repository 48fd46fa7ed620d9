#pragma once
// What the window tests share: one QApplication on the offscreen platform for the whole
// executable (never destroyed: Qt 6.4 cannot finish futures once it is gone), a wait that keeps
// the event loop turning, and a fixture that builds the real application model on the fixture
// model set with the clocked test audio output, a temporary data folder and, where a test needs
// downloads, the in-process HTTP server serving the fixture files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "audio/test_audio_output.h"
#include "core/file_io.h"
#include "model/app_model.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace wendra::test {

// The platform the application is made on: "offscreen", unless a test that needs a real display
// (an X server it started) sets "xcb" before the first widget test runs.
inline const char*& widgetPlatform() {
  static const char* platform = "offscreen";
  return platform;
}

inline QApplication& widgetApplication() {
  static int argc = 1;
  static char name[] = "wendra_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", widgetPlatform());
    return new QApplication(argc, argv);
  }();
  return *app;
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The widget named `name` inside `root`; a test failure (and null) when there is none.
template <typename T = QWidget>
T* findIn(const QWidget& root, const char* name) {
  T* widget = root.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Lets queued events (deferred deletes included) run.
inline void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A text of many parts. A job on it takes many model runs, so it is still running when speak()
// returns; a one-sentence job can finish within the call when the engine's thread is quick.
inline QString manyParts() {
  QStringList parts;
  for (int i = 1; i <= 40; ++i) parts.push_back(QStringLiteral("Part %1 of a long text.").arg(i));
  return parts.join(QStringLiteral("\n\n"));
}

// The fixture's files with their actual sizes, so the downloader finds a copy complete.
inline std::vector<ModelFile> fixtureFileList() {
  std::vector<ModelFile> files;
  const std::string root = fixtureModelsDir();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.push_back(
        {std::filesystem::relative(entry.path(), root).string(), static_cast<std::int64_t>(entry.file_size()), true});
  }
  std::sort(files.begin(), files.end(), [](const ModelFile& a, const ModelFile& b) { return a.path < b.path; });
  return files;
}

class WindowTest : public testing::Test {
 protected:
  WindowTest() { widgetApplication(); }

  // A setup whose models are installed (the fixture itself) or missing (an empty folder that
  // the test server's copy of the fixture downloads into).
  AppModelSetup makeSetup(bool installed) { return makeSetup(installed ? Models::fixture : Models::missing); }

  enum class Models {
    fixture,  // the generated fixture folder itself: never delete from it
    copy,     // a copy of it in the test's folder, for tests that change or delete files
    missing,  // an empty folder that the test server's copy of the fixture downloads into
  };
  AppModelSetup makeSetup(Models models) {
    AppModelSetup setup;
    setup.downloadPlan.files = fixtureFileList();
    setup.downloadPlan.modelsDir = models == Models::fixture ? fixtureModelsDir() : dir_.file("Models");
    if (models == Models::copy) {
      std::filesystem::copy(fixtureModelsDir(), dir_.file("Models"), std::filesystem::copy_options::recursive);
    }
    setup.downloadPlan.downloadsDir = dir_.file("Downloads");
    setup.downloadPlan.baseUrl = server_.baseUrl();
    setup.applicationDir = dir_.path().string();
    auto output = std::make_unique<TestAudioOutput>();
    audio_ = output.get();
    setup.audioOutput = std::move(output);
    setup.askSavePath = [this] { return savePath_; };
    setup.askExportPath = [this] { return exportPath_; };
    for (const ModelFile& file : setup.downloadPlan.files) {
      server_.addFile(file.path, readWholeFile(fixtureModelsDir() + "/" + file.path));
    }
    return setup;
  }

  // Waits for `model`'s job to end while its audio is heard, as a sound card would play it (faster
  // than real time): the job runs only just ahead of what is heard, so without a listener a long
  // job never ends. Its last pieces are still unheard when it does.
  bool waitForJobWhileListening(AppModel& model) {
    return waitUntil([&] {
      if (model.player().isPlaying() && !model.player().isPaused()) audio_->advance(400);
      return !model.isSynthesizing();
    });
  }

  TempDir dir_;
  TestHttpServer server_;
  TestAudioOutput* audio_ = nullptr;
  std::optional<QString> savePath_;
  std::optional<QString> exportPath_;  // what the "Export Audio…" dialog answers
};

}  // namespace wendra::test
