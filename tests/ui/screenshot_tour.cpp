// Puts the real window through its screens and saves a picture of the whole screen for each:
// the download screen (needs download, downloading mid-way, failed with its details open) and the
// main view (idle with text, speaking, after a job, with an error and its details). Run on an X
// server (scripts/screenshots.sh starts Xvfb at 1280 × 800); everything it downloads or writes
// stays in a temporary folder, and sound goes to the clocked test output.
//
//   wendra_screenshot_tour OUTPUT_DIR [--dark]

#include <filesystem>
#include <fstream>
#include <iostream>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "audio/test_audio_output.h"
#include "core/model_store.h"
#include "model/history.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "ui/look.h"
#include "ui/wendra_tts_app.h"

namespace {

using namespace wendra;
namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& done, int limitMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void pause(int ms) {
  waitUntil([] { return false; }, ms);
}

class Tour {
 public:
  Tour(fs::path out, std::string suffix) : out_(std::move(out)), suffix_(std::move(suffix)) {}

  void shoot(const std::string& name, bool settle = true) {
    if (settle) pause(300);  // let the window finish drawing
    const fs::path file = out_ / (name + suffix_ + ".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
    std::cout << file.string() << "\n";
  }

  // A window over the real file list, served by a local server; the first `installed` files are
  // already in place (sparse files of their exact sizes).
  std::unique_ptr<ui::WendraTTSApp> downloadWindow(test::TempDir& dir, test::TestHttpServer& server,
                                                   std::size_t installed) {
    AppModelSetup setup;
    setup.downloadPlan.modelsDir = dir.file("Models");
    setup.downloadPlan.downloadsDir = dir.file("Downloads");
    setup.downloadPlan.baseUrl = server.baseUrl();
    setup.applicationDir = dir.path().string();
    setup.audioOutput = std::make_unique<TestAudioOutput>();
    const auto& files = ModelStore::files();
    for (std::size_t i = 0; i < files.size(); ++i) {
      server.addGeneratedFile(files[i].path, files[i].size);
      if (i >= installed) continue;
      const fs::path target = fs::path(setup.downloadPlan.modelsDir) / files[i].path;
      fs::create_directories(target.parent_path());
      std::ofstream(target).close();
      fs::resize_file(target, static_cast<std::uintmax_t>(files[i].size));
    }
    return show(std::move(setup));
  }

  std::unique_ptr<ui::WendraTTSApp> show(AppModelSetup setup) {
    auto app = std::make_unique<ui::WendraTTSApp>(std::move(setup));
    QMainWindow& window = app->window();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.move((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
    app->showWindow();
    return app;
  }

  template <typename T>
  static T* find(ui::WendraTTSApp& app, const char* name) {
    return app.window().findChild<T*>(QString::fromLatin1(name));
  }

  void downloadScreens() {
    using State = ModelDownloader::State;
    {
      test::TempDir dir;
      test::TestHttpServer server;
      auto app = downloadWindow(dir, server, 0);
      shoot("download-needs-download");
    }
    {
      test::TempDir dir;
      test::TestHttpServer server;
      const auto& files = ModelStore::files();
      server.setFault(files[3].path, test::faultWith(&test::ServedFault::bytesPerSecond, 3'000'000));
      auto app = downloadWindow(dir, server, 3);
      app->model().downloader().start();
      waitUntil([&] { return !app->model().downloader().speedText().isEmpty(); });
      shoot("download-downloading");
      app->model().downloader().cancel();
      waitUntil([&] { return app->model().downloader().state() != State::downloading; });
    }
    {
      test::TempDir dir;
      test::TestHttpServer server;
      const auto& files = ModelStore::files();
      server.setFault(files[3].path, test::faultWith(&test::ServedFault::status, 503));
      auto app = downloadWindow(dir, server, 3);
      app->model().downloader().start();
      waitUntil([&] { return app->model().downloader().state() == State::failed; });
      if (auto* details = find<QToolButton>(*app, "errorDetailsToggle")) details->click();
      shoot("download-failed");
    }
  }

  void mainScreens(const std::string& demoModels) {
    test::TempDir dir;
    AppModelSetup setup;
    setup.downloadPlan.modelsDir = demoModels;
    setup.downloadPlan.downloadsDir = dir.file("Downloads");
    setup.applicationDir = dir.path().string();
    auto output = std::make_unique<TestAudioOutput>();
    TestAudioOutput& audio = *output;
    setup.audioOutput = std::move(output);
    setup.askExportPath = [&] { return std::optional<QString>(QString::fromStdString(dir.file("chapter.opus"))); };
    auto app = show(std::move(setup));
    AppModel& model = app->model();

    model.setText(
        QStringLiteral("The quick brown fox jumps over the lazy dog. Wendra reads any text you type or paste here, "
                       "in one of ten voices and thirty-one languages, entirely on this computer.\n\n"
                       "Long texts are read in parts: the first part plays while the next one is made, so speech "
                       "starts almost at once. <laugh> "));
    shoot("main-idle");

    // The demo voice is quicker than real time: the picture is taken the moment part 2 starts.
    bool shot = false;
    QObject::connect(&model, &AppModel::statusTextChanged, &model, [&](const QString& status) {
      if (shot || !status.startsWith(QStringLiteral("Speaking part 2"))) return;
      shot = true;
      app->window().repaint();
      shoot("main-speaking", /*settle=*/false);
    });
    model.speak();
    waitUntil([&] { return !model.isSynthesizing(); });
    // The test output plays only when told: the first part is heard, the second is playing.
    audio.advance(static_cast<std::int64_t>(audio.scheduledOnLastStream().front().size()));
    waitUntil([&] { return model.heardPart() == 1u; });
    shoot("main-following-along");
    model.pause();
    shoot("main-paused");
    model.resume();
    // Played to its end, as a sound card would: the bar is back to Speak.
    waitUntil([&] {
      if (model.isPlaying()) audio.advance(4800);
      return !model.isPlaying();
    });
    shoot("main-done");

    // The File menu, then the export sheet part-way (the same moment as above) and at its end.
    if (auto* file = find<QMenu>(*app, "fileMenu")) {
      file->popup(app->window().mapToGlobal(QPoint(0, app->window().menuBar()->height())));
      shoot("file-menu");
      file->hide();
    }
    bool exportShot = false;
    // Queued: the sheet shows the new status first.
    QObject::connect(
        &model.audioExport(), &AudioExport::statusChanged, &model,
        [&](const QString& status) {
          if (exportShot || !status.startsWith(QStringLiteral("Synthesizing part 4"))) return;
          exportShot = true;
          app->window().repaint();
          shoot("export-running", /*settle=*/false);
        },
        Qt::QueuedConnection);
    // A longer text, so that the picture catches the export part-way.
    const QString shown = model.text();
    model.setText(QStringList(8, shown).join(QStringLiteral("\n\n")));
    app->exportAction().trigger();
    waitUntil([&] { return !model.audioExport().isRunning(); });
    shoot("export-done");
    if (auto* done = find<QPushButton>(*app, "exportButton")) done->click();
    pause(200);
    model.setText(shown);

    // A document being read: the busy row with its Cancel, under the text it will replace.
    model.loadTextFile(
        QString::fromStdString(std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/nested-forms.pdf"));
    shoot("main-opening");
    model.documentOpener().cancel();
    // A document read: its name in the title.
    model.loadTextFile(
        QString::fromStdString(std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/excerpts/node-buffer.md"));
    waitUntil([&] { return !model.documentOpener().isLoading(); });
    shoot("main-document");
    model.setText(shown);
    // Find in the editor, on a word that is there twice.
    auto* findAction = app->window().findChild<QAction*>(QStringLiteral("find"));
    auto* findField = app->window().findChild<QLineEdit*>(QStringLiteral("findField"));
    if (findAction && findField) {
      findAction->trigger();
      QTest::keyClicks(findField, QStringLiteral("part"));
      QTest::keyClick(findField, Qt::Key_Return);
      shoot("main-find");
      QTest::keyClick(findField, Qt::Key_Escape);
    }
    // The Help menu and its two windows.
    if (auto* help = find<QMenu>(*app, "helpMenu")) {
      help->popup(app->window().mapToGlobal(QPoint(220, app->window().menuBar()->height())));
      shoot("help-menu");
      help->hide();
    }
    app->shortcutsAction().trigger();
    shoot("help-shortcuts");
    if (app->helpDialog()) app->helpDialog()->close();
    app->aboutAction().trigger();
    shoot("help-about");
    if (app->helpDialog()) app->helpDialog()->close();
    pause(200);

    const std::string notText = dir.write("notes.txt", std::string("caf\xe9 au lait\n"));
    model.loadTextFile(QString::fromStdString(notText));
    waitUntil([&] { return !model.documentOpener().isLoading(); });
    if (auto* details = find<QToolButton>(*app, "errorDetailsToggle")) details->click();
    shoot("main-error");
    model.dismissError();

    if (app->trayIcon()) {
      // The tray item's menu, opened under the icon as a click opens it.
      const QRect icon = app->trayIcon()->geometry();
      app->trayMenu().popup(icon.isValid() ? icon.bottomLeft() : QPoint(1000, 30));
      shoot("tray-menu");
      app->trayMenu().hide();
    } else {
      std::cerr << "no system tray on this display: no picture of the tray menu\n";
    }
  }

  void sheets(const std::string& demoModels) {
    test::TempDir dir;
    // A few entries of different lengths and scripts.
    const double now = secondsSinceReferenceDate(std::chrono::system_clock::now());
    // A whole book spoken at once, as long as an entry may keep: drawn as two lines like the rest.
    std::string book = "Chapter one. ";
    while (book.size() < kMaxHistoryTextBytes - 200)
      book += "It was a bright cold day in April, and the clocks struck. ";
    const std::vector<HistoryItem> entries{
        {QUuid::createUuid(), "Good morning! Your first meeting starts at half past nine.", "F1", "en", now - 60},
        {QUuid::createUuid(), book, "M3", "en", now - 600},
        {QUuid::createUuid(), "今日はいい天気ですね。散歩に行きましょう。", "F3", "ja", now - 3600},
        {QUuid::createUuid(),
         "Long texts show their first two lines only. This one goes on about the weather, the news, the plans for "
         "the weekend and what to cook tonight, far longer than a row can hold, so it ends with an ellipsis.",
         "M2", "en", now - 86400},
        {QUuid::createUuid(), "مرحبا بكم في Wendra. هذا النص باللغة العربية.", "M1", "ar", now - 2 * 86400},
        {QUuid::createUuid(), "Grüß Gott! Wie geht es Ihnen heute?", "F5", "de", now - 9 * 86400},
        {QUuid::createUuid(), "안녕하세요. 만나서 반갑습니다.", "M4", "ko", now - 30 * 86400},
    };
    saveHistory(historyFilePath(dir.path().string()), entries);

    // A copy of the demo set's small files and links to its large ones, so a file can go missing.
    const fs::path models = dir.path() / "Models";
    for (const auto& entry : fs::recursive_directory_iterator(demoModels)) {
      const fs::path target = models / fs::relative(entry.path(), demoModels);
      if (entry.is_directory()) {
        fs::create_directories(target);
      } else {
        fs::create_symlink(entry.path(), target);
      }
    }
    AppModelSetup setup;
    setup.downloadPlan.modelsDir = models.string();
    setup.downloadPlan.downloadsDir = dir.file("Downloads");
    setup.applicationDir = dir.path().string();
    setup.audioOutput = std::make_unique<TestAudioOutput>();
    auto app = show(std::move(setup));

    auto openSheet = [&](const char* button) {
      find<QPushButton>(*app, button)->click();
      pause(200);
    };
    openSheet("history");
    shoot("history");
    app->model().clearHistory();
    shoot("history-empty");
    find<QPushButton>(*app, "done")->click();

    openSheet("settings");
    shoot("settings");
    find<QPushButton>(*app, "recheck")->click();
    shoot("settings-recheck-complete");
    // A missing file: the window leaves for the download screen, taking the sheet with it.
    fs::remove(models / "voice_styles" / "M5.json");
    find<QPushButton>(*app, "recheck")->click();
    shoot("settings-recheck-missing");
  }

 private:
  fs::path out_;
  std::string suffix_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 2) {
    std::cerr << "usage: wendra_screenshot_tour OUTPUT_DIR [--dark]\n";
    return 2;
  }
  const bool dark = arguments.contains(QStringLiteral("--dark"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  if (dark) QApplication::setPalette(ui::darkPalette());
  QApplication::setWindowIcon(ui::applicationIcon());

  const fs::path out = arguments.at(1).toStdString();
  fs::create_directories(out);
  Tour tour(out, dark ? "-dark" : "");
  tour.downloadScreens();
  tour.mainScreens(WENDRA_DEMO_MODELS);
  tour.sheets(WENDRA_DEMO_MODELS);
  return 0;
}
