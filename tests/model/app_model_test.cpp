// The application model on the fixture model (8000 Hz; voice F1 at speed 1 speaks 0.05 s per
// normalized character, so each of "Hello." / "World." / "Again." lasts 6000 samples) with the
// test audio backend, a temporary application folder and the offscreen clipboard.

#include "model/app_model.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/test_audio_output.h"
#include "core/file_io.h"
#include "core/speak_rules.h"
#include "support/decoded_audio.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace wendra {
namespace {

using namespace std::chrono_literals;

// One QGuiApplication for the whole executable, on the offscreen platform; it is never destroyed,
// because Qt 6.4 cannot finish futures once the application object is gone.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "app_model_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The fixture's files with their actual sizes, so the downloader finds the set complete.
std::vector<ModelFile> completeFilesIn(const std::string& modelsDir) {
  std::vector<ModelFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(modelsDir)) {
    if (!entry.is_regular_file()) continue;
    std::string path = std::filesystem::relative(entry.path(), modelsDir).string();
    files.push_back({path, static_cast<std::int64_t>(entry.file_size()), true});
  }
  return files;
}

constexpr std::size_t kChunkSamples = 6000;  // "<en>Hello.</en>" and its like: 0.75 s
constexpr std::size_t kPauseSamples = 2400;  // 0.3 s

class AppModelTest : public testing::Test {
 protected:
  AppModelTest() { application(); }

  // A model whose models directory is `modelsDir` (the fixture by default); the downloader expects
  // the fixture's files at their sizes, so a copy of the fixture is complete and anything else not.
  std::unique_ptr<AppModel> makeModel(std::string modelsDir = test::fixtureModelsDir(), std::string baseUrl = {}) {
    AppModelSetup setup;
    setup.downloadPlan.modelsDir = modelsDir;
    if (!baseUrl.empty()) setup.downloadPlan.baseUrl = baseUrl;
    setup.downloadPlan.downloadsDir = appDir_.file("Downloads");
    setup.downloadPlan.files =
        completeFilesIn(std::filesystem::exists(modelsDir) ? modelsDir : test::fixtureModelsDir());
    setup.applicationDir = appDir_.path().string();
    setup.engine.sessionCacheRoot = appDir_.file("cache");
    auto output = std::make_unique<TestAudioOutput>();
    audio_ = output.get();
    setup.audioOutput = std::move(output);
    setup.askSavePath = [this] { return savePath_; };
    setup.askExportPath = [this] {
      ++exportDialogs_;
      return exportPath_;
    };
    setup.keptAudioSeconds = keptAudioSeconds_;
    setup.askOpenPath = [this] {
      ++openDialogs_;
      return openPath_;
    };
    auto model = std::make_unique<AppModel>(std::move(setup));
    model->setSpeed(1.0);
    return model;
  }

  void speakAndWait(AppModel& model) {
    model.speak();
    ASSERT_TRUE(waitUntil([&] { return !model.isSynthesizing(); }));
  }

  // A copy of the fixture's model directory that a test may break.
  std::string copyOfFixture(const test::TempDir& dir) {
    std::filesystem::copy(test::fixtureModelsDir(), dir.path(), std::filesystem::copy_options::recursive);
    return dir.path().string();
  }

  // What the engine holds once everything queued on it so far has run.
  static SpeechEngine::Status engineStatus(AppModel& model) { return model.engine().status().result(); }

  test::TempDir appDir_;
  TestAudioOutput* audio_ = nullptr;
  std::optional<QString> savePath_;
  std::optional<QString> openPath_;  // what the open dialog answers; nothing: cancelled
  int openDialogs_ = 0;
  std::optional<QString> exportPath_;  // what the export dialog answers
  int exportDialogs_ = 0;
  double keptAudioSeconds_ = kKeptAudioSeconds;
};

TEST_F(AppModelTest, StartsWithTheDefaults) {
  auto model = makeModel();
  EXPECT_EQ(model->text(), "");
  EXPECT_EQ(model->voice(), "F1");
  EXPECT_EQ(model->language(), "en");
  EXPECT_EQ(model->steps(), 8);
  EXPECT_EQ(model->sampleRate(), 44100);
  EXPECT_EQ(model->errorTitle(), "");
  EXPECT_TRUE(model->history().empty());
  EXPECT_EQ(model->downloader().state(), ModelDownloader::State::ready);
  // The fixture speaks at speed 1 for round numbers; a model left alone starts at 1.05.
  AppModelSetup plain;
  plain.downloadPlan.modelsDir = appDir_.file("none");
  plain.applicationDir = appDir_.path().string();
  plain.audioOutput = std::make_unique<TestAudioOutput>();
  EXPECT_DOUBLE_EQ(AppModel(std::move(plain)).speed(), 1.05);
}

TEST_F(AppModelTest, SpeaksThreeChunksWithPausesAndRecordsTheText) {
  auto model = makeModel();
  std::vector<QString> statuses;
  std::vector<double> progress{model->progress()};
  QObject::connect(model.get(), &AppModel::statusTextChanged, [&](const QString& s) { statuses.push_back(s); });
  QObject::connect(model.get(), &AppModel::progressChanged, [&](double p) { progress.push_back(p); });

  model->setText("  Hello.\n\nWorld.\n\nAgain.\n");
  speakAndWait(*model);

  EXPECT_EQ(statuses, (std::vector<QString>{"Loading speech engine…", "Speaking part 1 of 3…", "Speaking part 2 of 3…",
                                            "Speaking part 3 of 3…", "Done"}));
  EXPECT_EQ(progress, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));
  EXPECT_EQ(model->sampleRate(), 8000);
  const std::vector<float>& audio = model->lastAudio();
  ASSERT_EQ(audio.size(), 3 * kChunkSamples + 2 * kPauseSamples);
  for (std::size_t pause : {kChunkSamples, 2 * kChunkSamples + kPauseSamples}) {
    for (std::size_t i = pause; i < pause + kPauseSamples; ++i) ASSERT_EQ(audio[i], 0.0f) << i;
    EXPECT_NE(audio[pause + kPauseSamples + 1], 0.0f);
  }
  ASSERT_TRUE(model->audioSeconds().has_value());
  EXPECT_DOUBLE_EQ(*model->audioSeconds(), audio.size() / 8000.0);
  EXPECT_TRUE(model->elapsed().has_value());
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0].text, "Hello.\n\nWorld.\n\nAgain.");
  EXPECT_EQ(model->errorTitle(), "");

  // Each piece went to the player the moment it existed; it plays on until the last is heard.
  EXPECT_EQ(audio_->scheduledOnLastStream().size(), 3u);
  EXPECT_EQ(audio_->scheduledOnLastStream()[1].size(), kPauseSamples + kChunkSamples);
  EXPECT_TRUE(model->player().isPlaying());
  audio_->advance(static_cast<std::int64_t>(audio.size()));
  ASSERT_TRUE(waitUntil([&] { return !model->player().isPlaying(); }));
}

TEST_F(AppModelTest, StopDuringTheSecondChunkKeepsTheFirstAndRecordsNothing) {
  auto model = makeModel();
  QObject::connect(model.get(), &AppModel::statusTextChanged, [&](const QString& status) {
    if (status == "Speaking part 2 of 3…") model->stop();
  });
  model->setText("Hello.\n\nWorld.\n\nAgain.");
  speakAndWait(*model);

  EXPECT_EQ(model->statusText(), "Stopped");
  EXPECT_EQ(model->lastAudio().size(), kChunkSamples);
  EXPECT_DOUBLE_EQ(model->progress(), 1.0 / 3);
  EXPECT_FALSE(model->elapsed().has_value());
  EXPECT_FALSE(model->audioSeconds().has_value());
  EXPECT_TRUE(model->history().empty());
  EXPECT_EQ(model->errorTitle(), "");
  EXPECT_FALSE(model->player().isPlaying());  // silenced at once
}

// Synthesis keeps just ahead of what is heard, however long the text: the piece playing and the
// next one (here 13 s each), then the job waits for the clock of the output.
TEST_F(AppModelTest, SynthesisRunsOnlyAsFarAheadOfPlaybackAsItNeeds) {
  auto model = makeModel();
  QStringList paragraphs;
  for (int i = 0; i < 6; ++i) {
    paragraphs.push_back(QString("This is one of the many sentences of a long text that is spoken here. ").repeated(4));
  }
  model->setText(paragraphs.join("\n\n"));
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return audio_->scheduledOnLastStream().size() == 2; }));
  waitUntil([] { return false; }, 300ms);  // time enough for several more chunks, were the job not waiting
  EXPECT_EQ(audio_->scheduledOnLastStream().size(), 2u);
  EXPECT_EQ(model->statusText(), "Speaking part 2 of 6…");

  // The first piece heard: one more is made, and no other.
  audio_->advance(static_cast<std::int64_t>(audio_->scheduledOnLastStream()[0].size()));
  ASSERT_TRUE(waitUntil([&] { return audio_->scheduledOnLastStream().size() == 3; }));
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(audio_->scheduledOnLastStream().size(), 3u);

  // Pausing holds the job too; Stop ends it while it waits.
  model->player().pause();
  audio_->advance(static_cast<std::int64_t>(audio_->scheduledOnLastStream()[1].size()));
  waitUntil([] { return false; }, 200ms);
  EXPECT_EQ(audio_->scheduledOnLastStream().size(), 3u);
  model->stop();
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  EXPECT_EQ(model->statusText(), "Stopped");
  EXPECT_EQ(model->lastAudio().size(), audio_->scheduledOnLastStream()[0].size() +
                                           audio_->scheduledOnLastStream()[1].size() +
                                           audio_->scheduledOnLastStream()[2].size());
}

// Beyond the kept length the job keeps no audio for Save and Copy (the memory stays flat) and says so.
TEST_F(AppModelTest, AJobLongerThanTheKeptLengthKeepsNoAudioAndSaysSo) {
  keptAudioSeconds_ = 1.0;  // the three pieces of 0.75 s pass it at the second
  auto model = makeModel();
  model->setText("Hello.\n\nWorld.\n\nAgain.");
  speakAndWait(*model);
  EXPECT_EQ(model->statusText(), "Done");
  EXPECT_TRUE(model->lastAudio().empty());
  ASSERT_TRUE(model->audioSeconds().has_value());
  EXPECT_DOUBLE_EQ(*model->audioSeconds(), (3 * kChunkSamples + 2 * kPauseSamples) / 8000.0);
  EXPECT_EQ(model->errorTitle(), kAudioNotKeptTitle);
  EXPECT_NE(model->errorDetails().indexOf("wendra speak -o"), -1);
  EXPECT_EQ(model->history().size(), 1u);
  EXPECT_EQ(audio_->scheduledOnLastStream().size(), 3u);  // every piece was still played

  // The next job starts with a clean slate.
  keptAudioSeconds_ = kKeptAudioSeconds;
  model = makeModel();
  model->setText("Hello.");
  speakAndWait(*model);
  EXPECT_EQ(model->lastAudio().size(), kChunkSamples);
  EXPECT_EQ(model->errorTitle(), "");
}

TEST_F(AppModelTest, StopEndsAChunkInTheMiddleOfItsSynthesis) {
  // Ten million denoising steps would keep the engine busy for minutes; Stop ends it at once.
  auto model = makeModel();
  model->setSteps(10000000);
  std::chrono::steady_clock::time_point stopped;
  QObject::connect(model.get(), &AppModel::statusTextChanged, [&](const QString& status) {
    if (status != "Speaking part 1 of 1…") return;
    QTimer::singleShot(200, model.get(), [&] {
      stopped = std::chrono::steady_clock::now();
      model->stop();
    });
  });
  model->setText("Hello.");
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
  EXPECT_EQ(model->statusText(), "Stopped");
  EXPECT_EQ(model->errorTitle(), "");
  EXPECT_TRUE(model->lastAudio().empty());
  EXPECT_TRUE(model->history().empty());

  // The next job runs as usual.
  model->setSteps(8);
  speakAndWait(*model);
  EXPECT_EQ(model->statusText(), "Done");
  EXPECT_EQ(model->lastAudio().size(), kChunkSamples);

  // Quitting in the middle of such a chunk does not wait for it either.
  model->setSteps(10000000);
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return model->statusText() == "Speaking part 1 of 1…"; }));
  const auto quitting = std::chrono::steady_clock::now();
  model.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - quitting, 5s);
}

TEST_F(AppModelTest, FailuresEndTheJobWithTheTechnicalReport) {
  // A broken configuration: the engine cannot load.
  test::TempDir broken;
  std::filesystem::copy(test::fixtureModelsDir(), broken.path(), std::filesystem::copy_options::recursive);
  std::ofstream(broken.file("onnx/tts.json")) << "{}";
  auto model = makeModel(broken.path().string());
  EXPECT_EQ(engineStatus(*model).pipelinesLoaded, 0u);  // the warm-up failed, and said nothing
  EXPECT_EQ(model->errorTitle(), "");
  model->setText("Hello.");
  speakAndWait(*model);
  EXPECT_EQ(model->errorTitle(), "Speech synthesis failed.");
  EXPECT_TRUE(model->errorDetails().startsWith("App.DecodingError 2\n")) << model->errorDetails().toStdString();
  EXPECT_EQ(model->statusText(), "");
  EXPECT_TRUE(model->lastAudio().empty());
  EXPECT_TRUE(model->history().empty());

  // The models change while chunk 2 is on its way: the engine no longer has them.
  auto working = makeModel();
  QObject::connect(working.get(), &AppModel::statusTextChanged, [&](const QString& status) {
    if (status == "Speaking part 2 of 3…") working->modelChanged();
  });
  working->setText("Hello.\n\nWorld.\n\nAgain.");
  speakAndWait(*working);
  EXPECT_EQ(working->errorTitle(), "Speech synthesis failed.");
  EXPECT_EQ(working->errorDetails(),
            "App.SpeechError 1\nThe speech model is not loaded.\n\n"
            "SpeechError(message: \"The speech model is not loaded.\")");
  EXPECT_EQ(working->lastAudio().size(), kChunkSamples);
  EXPECT_DOUBLE_EQ(working->progress(), 1.0 / 3);
  EXPECT_FALSE(working->player().isPlaying());
}

// The audio output opens while the engine loads; a failed load's error comes first. Without a
// sound output the speech is made all the same and kept, and the error slot says why none is heard.
TEST_F(AppModelTest, OpensTheOutputWhileLoadingAndReportsTheLoadsErrorFirst) {
  const Error deviceError("PortAudio", -9985, "Device unavailable", "PaError(code: -9985)");
  struct Case {
    const char* name;
    bool brokenModel;
    bool deviceFails;
    const char* title;  // empty: no error
    const char* detailsHold;
  } cases[] = {
      {"both work", false, false, "", ""},
      {"device fails", false, true, kNoSoundTitle, "PortAudio -9985\nDevice unavailable\n\nPaError(code: -9985)"},
      {"model fails", true, false, kSynthesisFailedTitle, "ONNXRuntime "},
      {"both fail", true, true, kSynthesisFailedTitle, "ONNXRuntime "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string modelsDir = copyOfFixture(dir);
    if (c.brokenModel) dir.write("onnx/vocoder.onnx", "no model here");
    auto model = makeModel(modelsDir);
    model->engine().unload();  // a cold start: the job's own load does the work
    std::vector<QString> statuses;
    QObject::connect(model.get(), &AppModel::statusTextChanged, [&](const QString& s) { statuses.push_back(s); });
    if (c.deviceFails) audio_->failNextOpen(deviceError);
    model->setText("Hello.");
    model->speak();
    // The job is still waiting for the load, yet the device has been asked to open already.
    EXPECT_EQ(model->statusText(), kLoadingStatus);
    EXPECT_EQ(audio_->streamsOpened(), c.deviceFails ? 0 : 1);
    ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));

    EXPECT_EQ(model->errorTitle(), c.title);
    EXPECT_TRUE(model->errorDetails().contains(c.detailsHold)) << model->errorDetails().toStdString();
    if (!c.brokenModel) {
      EXPECT_EQ(statuses, (std::vector<QString>{"Loading speech engine…", "Speaking part 1 of 1…", "Done"}));
      EXPECT_EQ(model->lastAudio().size(), kChunkSamples);  // kept for Save WAV and Copy audio
      EXPECT_EQ(model->history().size(), 1u);
      EXPECT_EQ(audio_->streamsOpened(), c.deviceFails ? 0 : 1);  // the configured rate was the loaded one
    } else {
      EXPECT_EQ(statuses, (std::vector<QString>{"Loading speech engine…", ""}));
      EXPECT_TRUE(model->lastAudio().empty());
    }
    if (c.brokenModel || c.deviceFails) {
      EXPECT_FALSE(model->player().isPlaying());
      EXPECT_FALSE(audio_->isRunning());
    }
  }
}

// The configuration read ahead of the load can differ from what the engine holds (the file
// changed after the load): the output is opened again at the engine's rate.
TEST_F(AppModelTest, ReopensTheOutputWhenTheLoadedRateDiffersFromTheConfiguredOne) {
  test::TempDir dir;
  const std::string modelsDir = copyOfFixture(dir);
  auto model = makeModel(modelsDir);
  ASSERT_EQ(engineStatus(*model).pipelinesLoaded, 1u);
  std::string config = readWholeFile(dir.file("onnx/tts.json"));
  const std::string rate = "\"sample_rate\":8000";
  ASSERT_NE(config.find(rate), std::string::npos) << config;
  dir.write("onnx/tts.json", config.replace(config.find(rate), rate.size(), "\"sample_rate\":16000"));

  model->setText("Hello.");
  speakAndWait(*model);
  EXPECT_EQ(model->statusText(), "Done");
  EXPECT_EQ(audio_->streamsOpened(), 2);
  EXPECT_EQ(audio_->lastFormat()->sampleRate, 8000);
  EXPECT_EQ(model->sampleRate(), 8000);
  EXPECT_EQ(audio_->scheduledOnLastStream().size(), 1u);
}

TEST_F(AppModelTest, WarmsTheEngineAtStartSoTheFirstSpeakLoadsNothing) {
  test::TempDir empty;
  EXPECT_EQ(engineStatus(*makeModel(empty.path().string() + "/none")).pipelinesLoaded, 0u);  // nothing to load

  auto model = makeModel();
  const SpeechEngine::Status warm = engineStatus(*model);
  EXPECT_EQ(warm.loadedDir, test::fixtureOnnxDir());
  EXPECT_EQ(warm.pipelinesLoaded, 1u);
  EXPECT_EQ(warm.warmUpsFinished, 1u);  // and one short synthesis ran on it

  std::vector<QString> statuses;
  QObject::connect(model.get(), &AppModel::statusTextChanged, [&](const QString& s) { statuses.push_back(s); });
  model->setText("Hello.");
  speakAndWait(*model);
  EXPECT_EQ(statuses, (std::vector<QString>{"Loading speech engine…", "Speaking part 1 of 1…", "Done"}));
  EXPECT_EQ(model->lastAudio().size(), kChunkSamples);
  EXPECT_EQ(engineStatus(*model).pipelinesLoaded, 1u);  // the job's load found it loaded
}

TEST_F(AppModelTest, ModelChangedDropsTheModelsAndTheirCacheAndWarmsUpOnce) {
  auto model = makeModel();
  ASSERT_EQ(engineStatus(*model).pipelinesLoaded, 1u);
  // The session cache holds one folder, the fixture set's.
  const auto cacheFolders = [&] {
    const std::filesystem::path root = appDir_.file("cache");
    return std::filesystem::exists(root) ? std::distance(std::filesystem::directory_iterator(root), {}) : 0;
  };
  ASSERT_EQ(cacheFolders(), 1);
  model->modelChanged();
  model->modelChanged();
  EXPECT_EQ(engineStatus(*model).loadedDir, std::nullopt);  // dropped; the warm-up waits for the event loop
  EXPECT_EQ(cacheFolders(), 0);
  ASSERT_TRUE(waitUntil([&] { return engineStatus(*model).loadedDir.has_value(); }));
  EXPECT_EQ(engineStatus(*model).pipelinesLoaded, 2u);  // two calls, one load

  test::TempDir empty;
  auto missing = makeModel(empty.path().string() + "/none");
  missing->modelChanged();
  QCoreApplication::processEvents();
  EXPECT_EQ(engineStatus(*missing).pipelinesLoaded, 0u);
}

TEST_F(AppModelTest, WarmsTheEngineWhenADownloadFinishes) {
  test::TestHttpServer server;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fixtureModelsDir())) {
    if (!entry.is_regular_file()) continue;
    server.addFile(std::filesystem::relative(entry.path(), test::fixtureModelsDir()).string(),
                   readWholeFile(entry.path().string()));
  }
  test::TempDir dir;
  const std::string modelsDir = dir.file("Models");
  auto model = makeModel(modelsDir, server.baseUrl());
  ASSERT_EQ(model->downloader().state(), ModelDownloader::State::needsDownload);
  EXPECT_EQ(engineStatus(*model).pipelinesLoaded, 0u);

  // What the window does when the download is done; with the model's own warm-up, one load.
  QObject::connect(&model->downloader(), &ModelDownloader::stateChanged, [&](ModelDownloader::State state) {
    if (state == ModelDownloader::State::ready) model->modelChanged();
  });
  model->downloader().start();
  ASSERT_TRUE(waitUntil([&] { return model->downloader().state() == ModelDownloader::State::ready; }));
  ASSERT_TRUE(waitUntil([&] { return engineStatus(*model).loadedDir.has_value(); }));
  EXPECT_EQ(engineStatus(*model).loadedDir, modelsDir + "/onnx");
  EXPECT_EQ(engineStatus(*model).pipelinesLoaded, 1u);
}

TEST_F(AppModelTest, RefusesToSpeakWithReasons) {
  struct Case {
    const char* name;
    bool downloaded;
    QString text;
    QString language;
    QString title, details;  // details: the whole text, or its start for a technical report
  } cases[] = {
      {"not downloaded", false, "Hello", "en", kNotDownloadedTitle, kNotDownloadedDetails},
      {"only white space", true, " \n\t\u00A0", "en", kNoTextTitle, kNoTextDetails},
      {"only emoji", true, "\U0001F600\U0001F44D", "en", kNoTextTitle, kNoTextDetails},
      // A hand-edited history entry brought back with "Speak again".
      {"language outside the catalog", true, "Hello", "xx", kSynthesisFailedTitle,
       "App.SynthesisError 1\nInvalid language: xx. Available: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir empty;
    auto model = c.downloaded ? makeModel() : makeModel(empty.path().string() + "/none");
    if (!c.downloaded) {
      EXPECT_EQ(model->downloader().state(), ModelDownloader::State::needsDownload);
    }
    model->use(HistoryItem{QUuid::createUuid(), c.text.toStdString(), "F1", c.language.toStdString(), 0});
    model->speak();
    EXPECT_EQ(model->errorTitle(), c.title);
    EXPECT_TRUE(model->errorDetails().startsWith(c.details)) << model->errorDetails().toStdString();
    EXPECT_FALSE(model->isSynthesizing());
    EXPECT_EQ(model->statusText(), "");
  }
}

TEST_F(AppModelTest, ASecondSpeakWhileRunningChangesNothing) {
  auto model = makeModel();
  model->setText("Hello.\n\nWorld.");
  model->speak();
  ASSERT_TRUE(model->isSynthesizing());
  model->loadTextFile(QString::fromStdString(appDir_.file("missing.txt")));  // puts something in the error slot
  ASSERT_TRUE(waitUntil([&] { return !model->documentOpener().isLoading(); }));
  const QString title = model->errorTitle();
  model->setText("Something else.");
  model->speak();
  EXPECT_EQ(model->errorTitle(), title);
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0].text, "Hello.\n\nWorld.");
}

TEST_F(AppModelTest, SpeakClipboardStopsTheRunningJobAndSpeaksTheClipboard) {
  auto model = makeModel();
  QClipboard* clipboard = QGuiApplication::clipboard();

  clipboard->setText("\n\n");
  model->setText("Hello.\n\nWorld.\n\nAgain.");
  model->speak();
  model->speakClipboard();
  EXPECT_EQ(model->errorTitle(), "The clipboard has no text.");
  EXPECT_EQ(model->errorDetails(), "Copy some text first, then choose Speak clipboard.");
  EXPECT_TRUE(model->isSynthesizing());  // the running job goes on
  EXPECT_EQ(model->text(), "Hello.\n\nWorld.\n\nAgain.");
  // A request from outside with nothing to say is refused the same way.
  for (const char* blank : {"", "   ", "\n\t\u00a0"}) {
    SCOPED_TRACE(blank);
    model->dismissError();
    model->speakText(QString::fromUtf8(blank));
    EXPECT_EQ(model->errorTitle(), kNoTextTitle);
    EXPECT_TRUE(model->isSynthesizing());
    EXPECT_EQ(model->text(), "Hello.\n\nWorld.\n\nAgain.");
  }

  std::vector<QString> statuses;
  QObject::connect(model.get(), &AppModel::statusTextChanged, [&](const QString& s) { statuses.push_back(s); });
  clipboard->setText("  Clip.  ");
  model->speakClipboard();
  EXPECT_EQ(model->text(), "  Clip.  ");
  ASSERT_TRUE(waitUntil([&] { return !statuses.empty() && statuses.back() == "Done"; }));
  EXPECT_EQ(statuses.front(), "Stopped");
  EXPECT_EQ(model->lastAudio().size(), 5600u);  // "<en>Clip.</en>": 14 characters, 0.7 s
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0].text, "Clip.");
}

TEST_F(AppModelTest, InsertTagAppendsWithOneSpaceBetween) {
  auto model = makeModel();
  struct Case {
    QString before, after;
  } cases[] = {
      {"", "<laugh> "},
      {"Hi", "Hi <laugh> "},
      {"Hi ", "Hi <laugh> "},
      {"Hi\n", "Hi\n<laugh> "},
  };
  for (const Case& c : cases) {
    model->setText(c.before);
    model->insertTag("<laugh>");
    EXPECT_EQ(model->text(), c.after) << c.before.toStdString();
  }
}

TEST_F(AppModelTest, SavesAndCopiesTheLastAudioAsWav) {
  auto model = makeModel();
  savePath_ = QString::fromStdString(appDir_.file("nothing-yet.wav"));
  model->saveWAV();  // no audio: no dialog, no file
  EXPECT_FALSE(std::filesystem::exists(appDir_.file("nothing-yet.wav")));

  model->setText("Hello.");
  speakAndWait(*model);
  const std::size_t wavBytes = 44 + 2 * kChunkSamples;

  savePath_ = QString::fromStdString(appDir_.file("speech"));  // the extension is added
  model->saveWAV();
  EXPECT_EQ(std::filesystem::file_size(appDir_.file("speech.wav")), wavBytes);
  savePath_ = std::nullopt;  // cancelled
  model->saveWAV();
  savePath_ = QString::fromStdString(appDir_.file("no/such/folder/x.wav"));
  model->saveWAV();
  EXPECT_EQ(model->errorTitle(), "Could not save the audio file.");
  EXPECT_TRUE(model->errorDetails().startsWith("No such file or directory")) << model->errorDetails().toStdString();

  for (int round = 0; round < 2; ++round) {  // the second copy overwrites the same file
    model->copyAudio();
    const QMimeData* item = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->urls().size(), 1);
    const QString path = item->urls()[0].toLocalFile();
    EXPECT_TRUE(path.endsWith("/Wendra-speech.wav"));
    const QByteArray bytes = item->data("audio/wav");
    EXPECT_EQ(bytes.size(), static_cast<qsizetype>(wavBytes));
    EXPECT_EQ(bytes.toStdString(), readWholeFile(path.toStdString()));
    EXPECT_TRUE(bytes.startsWith("RIFF"));
    // The file's address is no text: "Speak Clipboard" right after it finds nothing to read.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    EXPECT_FALSE(item->formats().contains("text/plain"));
  }
  model->speakClipboard();
  EXPECT_EQ(model->errorTitle(), "The clipboard has no text.");
  EXPECT_FALSE(model->isSynthesizing());

  // $TMPDIR names no folder: nothing lands in the working directory and the clipboard keeps what
  // it had.
  test::TempDir workingDir;
  const auto previousWorkingDir = std::filesystem::current_path();
  std::filesystem::current_path(workingDir.path());
  {
    test::ScopedEnvironment noTemp("TMPDIR", appDir_.file("no-such-folder"));
    QGuiApplication::clipboard()->setText("kept");
    model->copyAudio();
  }
  std::filesystem::current_path(previousWorkingDir);
  EXPECT_EQ(model->errorTitle(), "Could not copy the audio.");
  EXPECT_TRUE(model->errorDetails().contains("no-such-folder")) << model->errorDetails().toStdString();
  EXPECT_TRUE(std::filesystem::is_empty(workingDir.path()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(AppModelTest, LoadsDocumentsOrSaysWhyNot) {
  auto model = makeModel();
  model->setText("kept");
  // Each load returns at once and is read on a worker thread; its outcome comes on the UI thread.
  auto load = [&](const std::string& path) {
    model->loadTextFile(QString::fromStdString(path));
    return waitUntil([&] { return !model->documentOpener().isLoading(); });
  };
  const struct {
    const char* name;
    std::optional<std::string> content;  // absent: no file at all
    const char* details;                 // the start of errorDetails
  } unreadable[] = {
      {"latin1.txt", "caf\xE9 cr\xE8me", "Only plain UTF-8 text files are supported.\nThe file \"latin1.txt\""},
      {"cut-in-euro-sign.txt", "abc\xE2\x82", "Only plain UTF-8 text files are supported.\nThe file"},
      {"cut-in-e-acute.txt", "abc\xC3", "Only plain UTF-8 text files are supported.\nThe file"},
      {"missing.txt", std::nullopt, "Only plain UTF-8 text files are supported.\nNo such file"},
      // Other documents' refusals speak for themselves.
      {"scanned.pdf", "%PDF-1.4\nnot a PDF", "\"scanned.pdf\" cannot be opened as a PDF file."},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.name);
    const std::string path = c.content ? appDir_.write(c.name, *c.content) : appDir_.file(c.name);
    ASSERT_TRUE(load(path));
    EXPECT_EQ(model->text(), "kept");
    EXPECT_EQ(model->errorTitle(), "Could not read that file.");
    EXPECT_TRUE(model->errorDetails().startsWith(c.details)) << model->errorDetails().toStdString();
    EXPECT_EQ(model->documentName(), "");
  }

  ASSERT_TRUE(load(appDir_.write("ok.txt", "caf\xC3\xA9\n")));
  EXPECT_EQ(model->text(), "café\n");
  EXPECT_EQ(model->errorTitle(), "");  // a successful load clears the error
  EXPECT_EQ(model->documentName(), "ok.txt");
  model->setText("");  // an emptied editor holds no document
  EXPECT_EQ(model->documentName(), "");

  // File › Open asks for the document, then loads it the same way; a cancelled dialog changes nothing.
  openPath_ = QString::fromStdString(appDir_.write("page.html", "<p>From <b>the</b> page.</p>"));
  model->openDocument();
  ASSERT_TRUE(waitUntil([&] { return !model->documentOpener().isLoading(); }));
  EXPECT_EQ(openDialogs_, 1);
  EXPECT_EQ(model->text(), "From the page.");
  EXPECT_EQ(model->errorTitle(), "");
  EXPECT_EQ(model->documentName(), "page.html");
  openPath_.reset();
  model->openDocument();
  EXPECT_EQ(openDialogs_, 2);
  EXPECT_FALSE(model->documentOpener().isLoading());
  EXPECT_EQ(model->text(), "From the page.");
  EXPECT_EQ(model->errorTitle(), "");  // a successful load clears the error
  EXPECT_EQ(model->errorDetails(), "");
}

// A document whose drawing would take minutes: the model answers at once while it is read, Cancel
// ends the read at once and leaves everything as it was, and of two loads only the newer counts.
TEST_F(AppModelTest, ReadsDocumentsWhileStayingResponsiveAndCancelsThem) {
  auto model = makeModel();
  model->setText("kept");
  const QString hostile =
      QString::fromStdString(std::string(WENDRA_SOURCE_DIR) + "/tests/fixtures/documents/nested-forms.pdf");
  std::vector<bool> busy;
  QObject::connect(&model->documentOpener(), &DocumentOpener::isLoadingChanged,
                   [&](bool loading) { busy.push_back(loading); });
  const auto start = std::chrono::steady_clock::now();
  model->loadTextFile(hostile);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // returned before the document was read
  EXPECT_TRUE(model->documentOpener().isLoading());
  EXPECT_EQ(model->documentOpener().loadingName(), "nested-forms.pdf");
  waitUntil([] { return false; }, 200ms);  // the window goes on answering meanwhile
  model->documentOpener().cancel();
  EXPECT_FALSE(model->documentOpener().isLoading());
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  waitUntil([] { return false; }, 300ms);  // whatever the cancelled read sends back is dropped
  EXPECT_EQ(model->text(), "kept");
  EXPECT_EQ(model->errorTitle(), "");

  // A second document asked for while the first is read: only the second arrives.
  model->loadTextFile(hostile);
  model->loadTextFile(QString::fromStdString(appDir_.write("notes.md", "# Notes\n\nSecond *wins*.\n")));
  ASSERT_TRUE(waitUntil([&] { return !model->documentOpener().isLoading(); }));
  EXPECT_EQ(model->text(), "Notes\n\nSecond wins.");
  EXPECT_EQ(model->documentName(), "notes.md");
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(model->text(), "Notes\n\nSecond wins.");
  EXPECT_EQ(model->errorTitle(), "");
}

TEST_F(AppModelTest, ExportWritesTheTextToAnAudioFileWithoutPlayingIt) {
  auto model = makeModel();
  std::vector<AudioExport::Outcome> ended;
  QObject::connect(&model->audioExport(), &AudioExport::ended,
                   [&](AudioExport::Outcome outcome, const QString&, const QString&) { ended.push_back(outcome); });
  auto waitForEnd = [&] { return waitUntil([&] { return !model->audioExport().isRunning(); }); };

  // Nothing to say: refused as Speak refuses, before any dialog.
  model->setText("   ");
  model->exportAudio();
  EXPECT_EQ(model->errorTitle(), kNoTextTitle);
  EXPECT_EQ(exportDialogs_, 0);

  // Saved: the file holds what speaking gives (two chunks and a pause), nothing played, the last
  // audio and the history untouched.
  model->setText("Hello.\n\nHello.");
  exportPath_ = QString::fromStdString(appDir_.file("speech.mp3"));
  model->exportAudio();
  EXPECT_EQ(model->errorTitle(), "");
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(ended.size(), 1);
  EXPECT_EQ(ended.back(), AudioExport::Outcome::saved);
  EXPECT_EQ(model->audioExport().status(), "Saved 1.8 s of audio to “speech.mp3”.");
  EXPECT_EQ(model->audioExport().progress(), 1.0);
  const test::DecodedAudio decoded = test::decodeAudioFile(exportPath_->toStdString());
  ASSERT_EQ(decoded.error, "");
  EXPECT_NEAR(decoded.seconds(), (2 * kChunkSamples + kPauseSamples) / 8000.0, 0.020);
  EXPECT_EQ(decoded.title, "Hello. Hello.");
  EXPECT_EQ(audio_->streamsOpened(), 0);
  EXPECT_TRUE(model->lastAudio().empty());
  EXPECT_TRUE(model->history().empty());

  // Cancelled part-way: no file, and no temporary file beside where it would have been.
  std::string parts;
  for (int i = 1; i <= 40; ++i) parts += "Part " + std::to_string(i) + " of a long text.\n\n";
  model->setText(QString::fromStdString(parts));
  exportPath_ = QString::fromStdString(appDir_.file("cancelled.opus"));
  // Cancelled as the first part is reported: the fixture model can make all the rest before a
  // poll would see it.
  QObject::connect(&model->audioExport(), &AudioExport::progressChanged, model.get(), [&](double progress) {
    if (progress > 0 && model->audioExport().isRunning()) model->audioExport().cancel();
  });
  model->exportAudio();
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(ended.back(), AudioExport::Outcome::cancelled);
  for (const auto& entry : std::filesystem::directory_iterator(appDir_.path())) {
    EXPECT_EQ(entry.path().string().find("cancelled"), std::string::npos) << entry.path();
  }

  // A folder that does not exist: the error box says the audio could not be exported, and why.
  exportPath_ = QString::fromStdString(appDir_.file("missing/speech.flac"));
  model->exportAudio();
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(ended.back(), AudioExport::Outcome::failed);
  EXPECT_EQ(model->errorTitle(), kExportFailedTitle);
  EXPECT_TRUE(model->errorDetails().contains("No such file or directory")) << model->errorDetails().toStdString();
}

TEST_F(AppModelTest, HistoryOperationsKeepTheFileInStep) {
  auto model = makeModel();
  model->setText("Hello.");
  speakAndWait(*model);
  model->setVoice("M2");
  model->setLanguage("de");
  model->setText("World.");
  speakAndWait(*model);
  ASSERT_EQ(model->history().size(), 2u);

  model->flushHistory();  // written on the history's own thread
  auto reloaded = makeModel();
  ASSERT_EQ(reloaded->history(), model->history());
  reloaded.reset();

  const HistoryItem first = model->history()[1];
  model->use(first);
  EXPECT_EQ(model->text(), "Hello.");
  EXPECT_EQ(model->voice(), "F1");
  EXPECT_EQ(model->language(), "en");

  model->deleteHistory(first);
  model->flushHistory();
  EXPECT_EQ(makeModel()->history().size(), 1u);

  // Another process (the command-line tool, an older version) adds an entry in the meantime: the
  // next change keeps it, and the model then shows what the file holds.
  const std::string path = appDir_.file("history.json");
  std::vector<HistoryItem> theirs = loadHistory(path);
  theirs.insert(theirs.begin(), HistoryItem{QUuid::createUuid(), "Theirs.", "M5", "fr", 1.0});
  ASSERT_TRUE(saveHistory(path, theirs));
  model->setText("Again.");
  speakAndWait(*model);
  model->flushHistory();
  std::vector<std::string> texts;
  for (const HistoryItem& item : loadHistory(path)) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Again.", "Theirs.", "World."}));
  EXPECT_TRUE(waitUntil([&] { return model->history() == loadHistory(path); }));

  model->clearHistory();
  model.reset();  // the last change is written before the model is gone
  EXPECT_EQ(readWholeFile(path), "[]");
}

// --- Pause and follow-along ---------------------------------------------------------------------

// The text of `model` that the heard part covers, or "-" when no part is being heard.
QString heardText(const AppModel& model) {
  const auto range = model.heardRange();
  if (!range) return QStringLiteral("-");
  return model.text().mid(range->first, range->second - range->first);
}

// Lets the event loop turn for a while, so that a job that should be waiting could run on.
void runEventsFor(std::chrono::milliseconds duration) {
  waitUntil([] { return false; }, duration);
}

TEST_F(AppModelTest, PauseHoldsTheJobBeforeItsNextChunkAndTheHeardPartFollowsThePlayer) {
  auto model = makeModel();
  model->setText("  Hello.\r\n\r\nWorld.\n\nAgain.\n");
  std::vector<QString> heard;
  QObject::connect(model.get(), &AppModel::heardPartChanged, [&] {
    heard.push_back(heardText(*model));
    if (model->heardPart() == 0u && !model->isPaused()) model->pause();
  });
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return model->isPaused(); }));

  // The chunk under way may finish; no other starts, and nothing more is heard.
  runEventsFor(300ms);
  audio_->advance(100000);
  runEventsFor(50ms);
  EXPECT_TRUE(model->isSynthesizing());
  EXPECT_LE(audio_->scheduledOnLastStream().size(), 2u);
  EXPECT_EQ(model->heardPart(), 0u);
  EXPECT_EQ(model->partCount(), 3u);

  model->resume();
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  EXPECT_EQ(model->statusText(), "Done");
  const auto& pieces = audio_->scheduledOnLastStream();
  ASSERT_EQ(pieces.size(), 3u);
  for (const auto& piece : pieces) {
    audio_->advance(static_cast<std::int64_t>(piece.size()));
    runEventsFor(10ms);
  }
  EXPECT_EQ(heard, (std::vector<QString>{"Hello.", "World.", "Again.", "-"}));
  EXPECT_FALSE(model->isPlaying());
  EXPECT_EQ(audio_->playedOnLastStream().size(), 100000 + pieces[0].size() + pieces[1].size() + pieces[2].size());
}

TEST_F(AppModelTest, StopWorksWhilePaused) {
  auto model = makeModel();
  model->setText("Hello.\n\nWorld.\n\nAgain.");
  QObject::connect(model.get(), &AppModel::heardPartChanged, [&] {
    if (model->heardPart() == 0u) model->pause();
  });
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return model->isPaused(); }));
  model->stop();
  EXPECT_FALSE(model->isPaused());
  EXPECT_FALSE(model->isPlaying());
  EXPECT_FALSE(model->heardPart().has_value());
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  EXPECT_EQ(model->statusText(), "Stopped");
  EXPECT_TRUE(model->history().empty());

  // Pause and resume with nothing playing change nothing.
  model->togglePause();
  EXPECT_FALSE(model->isPaused());
}

TEST_F(AppModelTest, SpeakFromTheCursorStartsAtItsSentenceAndMapsThePartsBack) {
  auto model = makeModel();
  const QString text = QStringLiteral("Hello. \U0001F600 Wonderful world.\r\n\r\nAgain.");
  model->setText(text);
  std::vector<QString> heard;
  QObject::connect(model.get(), &AppModel::heardPartChanged, [&] { heard.push_back(heardText(*model)); });
  model->speakFrom(text.indexOf(QStringLiteral("world")));
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0].text, "\U0001F600 Wonderful world.\r\n\r\nAgain.");
  for (const auto& piece : audio_->scheduledOnLastStream()) {
    audio_->advance(static_cast<std::int64_t>(piece.size()));
    runEventsFor(10ms);
  }
  EXPECT_EQ(heard, (std::vector<QString>{"\U0001F600 Wonderful world.", "Again.", "-"}));
}

// A jump while the job still synthesizes: what plays stops at once, the job is cut short and a new
// run starts at the sentence without the job ever looking finished; the new stream plays the new
// run's pieces from their first sample, none lost or doubled, and the times continue from there.
TEST_F(AppModelTest, AJumpRestartsTheSpeechAtItsSentenceWithNoSampleLostOrDoubled) {
  auto model = makeModel();
  QStringList paragraphs;
  for (const char* word : {"One.", "Two.", "Six.", "Ten.", "Red.", "Sky.", "Sea.", "Oak.", "Elm.", "Fir.", "Ash.",
                           "Yew.", "Bay.", "Fig.", "Box.", "Ivy."}) {
    paragraphs.push_back(QString::fromLatin1(word));
  }
  model->setText(paragraphs.join("\n\n"));
  int jobs = 0;
  QObject::connect(model.get(), &AppModel::isSynthesizingChanged, [&](bool running) { jobs += running ? 1 : 0; });
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return audio_->scheduledOnLastStream().size() >= 3; }));
  EXPECT_TRUE(model->isListening());
  const std::vector<std::vector<float>> firstRun = audio_->scheduledOnLastStream();
  const auto rate = static_cast<double>(model->sampleRate());
  // Into the second sentence ("Two."), then on to the third.
  audio_->advance(static_cast<std::int64_t>(firstRun[0].size() + firstRun[1].size() / 2));
  runEventsFor(10ms);
  ASSERT_EQ(heardText(*model), "Two.");
  EXPECT_EQ(model->jumpTarget(AppModel::Jump::previousSentence), 0u) << "too little of this one heard to restart it";
  EXPECT_EQ(model->jumpTarget(AppModel::Jump::nextParagraph), 2u);
  model->jump(AppModel::Jump::nextSentence);
  EXPECT_FALSE(model->player().isPlaying());
  const std::size_t playedBefore = audio_->playedOnLastStream().size();
  audio_->advance(4000);
  EXPECT_EQ(audio_->playedOnLastStream().size(), playedBefore) << "the old run went on playing";
  ASSERT_TRUE(model->listeningTime());
  EXPECT_NEAR(model->listeningTime()->elapsedSeconds,
              static_cast<double>(firstRun[0].size() + firstRun[1].size()) / rate, 1e-9);

  ASSERT_TRUE(waitUntil([&] { return audio_->streamsOpened() == 2 && !audio_->scheduledOnLastStream().empty(); }));
  EXPECT_TRUE(model->isSynthesizing());
  EXPECT_EQ(jobs, 1) << "to the listener the speech went on";
  const std::vector<float> firstPiece = audio_->scheduledOnLastStream()[0];
  EXPECT_EQ(firstPiece.size(), kChunkSamples - 800) << "\"<en>Six.</en>\" without a pause before it";
  audio_->advance(1000);
  runEventsFor(10ms);
  EXPECT_EQ(heardText(*model), "Six.");
  audio_->advance(static_cast<std::int64_t>(firstPiece.size()));
  runEventsFor(10ms);
  std::vector<float> expected;
  for (const auto& piece : audio_->scheduledOnLastStream()) expected.insert(expected.end(), piece.begin(), piece.end());
  const std::vector<float>& played = audio_->playedOnLastStream();
  ASSERT_LE(played.size(), expected.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));

  // Seeking lands on the sentence under that time; a jump back measures its sentences anew.
  model->seekTo(model->listeningTime()->elapsedSeconds + model->listeningTime()->remainingSeconds - 0.1);
  ASSERT_TRUE(waitUntil([&] { return audio_->streamsOpened() == 3 && !audio_->scheduledOnLastStream().empty(); }));
  audio_->advance(100);
  runEventsFor(10ms);
  EXPECT_EQ(heardText(*model), "Ivy.");
  EXPECT_EQ(model->jumpTarget(AppModel::Jump::nextSentence), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0].text, paragraphs.join("\n\n").toStdString()) << "the whole text listened to";
  audio_->advance(100000);
  ASSERT_TRUE(waitUntil([&] { return !model->isPlaying(); }));
  EXPECT_FALSE(model->isListening());
  EXPECT_FALSE(model->listeningTime());
  EXPECT_EQ(model->jumpTarget(AppModel::Jump::previousSentence), std::nullopt);
}

// Once every part is made, a jump starts a new run at once; the times follow what is heard.
TEST_F(AppModelTest, AfterTheLastPartIsMadeAJumpStartsANewRunAndTheTimesFollowTheHeardAudio) {
  auto model = makeModel();
  model->setText("Hello. World.\n\nAgain.");
  model->speak();
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  const std::vector<std::vector<float>> pieces = audio_->scheduledOnLastStream();
  ASSERT_EQ(pieces.size(), 2u);
  const auto rate = static_cast<double>(model->sampleRate());
  const double total = static_cast<double>(pieces[0].size() + pieces[1].size()) / rate;
  ASSERT_TRUE(model->listeningTime());
  EXPECT_FALSE(model->listeningTime()->estimated);
  EXPECT_NEAR(model->listeningTime()->remainingSeconds, total, 1e-9);
  EXPECT_EQ(heardText(*model), "Hello.");
  // "Hello." and "World." share the first piece by their characters: half each.
  audio_->advance(static_cast<std::int64_t>(pieces[0].size() / 2 + 800));
  runEventsFor(10ms);
  EXPECT_EQ(heardText(*model), "World.");
  EXPECT_EQ(model->heardPart(), 0u);
  EXPECT_NEAR(model->listeningTime()->elapsedSeconds, static_cast<double>(pieces[0].size() / 2 + 800) / rate, 0.11);
  EXPECT_NEAR(model->heardProgress(), model->listeningTime()->elapsedSeconds / total, 1e-9);

  model->jump(AppModel::Jump::previousSentence);
  EXPECT_EQ(audio_->streamsOpened(), 2);
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  ASSERT_EQ(audio_->scheduledOnLastStream().size(), 2u);
  EXPECT_EQ(audio_->scheduledOnLastStream()[0].size(), pieces[0].size()) << "the same speech again from its start";
  EXPECT_NEAR(model->listeningTime()->elapsedSeconds, 0, 1e-9);
  model->jump(AppModel::Jump::nextParagraph);
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  ASSERT_EQ(audio_->scheduledOnLastStream().size(), 1u);
  audio_->advance(10);
  runEventsFor(10ms);
  EXPECT_EQ(heardText(*model), "Again.");
  EXPECT_EQ(model->history().size(), 1u) << "one text listened to";
}

// A document opened from a file is listened to like typed text: from the cursor's sentence, and
// with the jumps.
TEST_F(AppModelTest, SpeakFromTheCursorAndTheJumpsWorkOnAnOpenedDocument) {
  auto model = makeModel();
  const std::string path = appDir_.write("book.md", "# Chapter one\r\n\r\nIt begins. It goes on.\r\n\r\nThe end.\r\n");
  model->loadTextFile(QString::fromStdString(path));
  ASSERT_TRUE(waitUntil([&] { return model->text().contains("The end."); })) << model->errorTitle().toStdString();
  std::vector<QString> heard;
  QObject::connect(model.get(), &AppModel::heardPartChanged, [&] { heard.push_back(heardText(*model)); });
  model->speakFrom(model->text().indexOf("on."));
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  audio_->advance(10);
  runEventsFor(10ms);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "It goes on.");
  model->jump(AppModel::Jump::nextSentence);
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  audio_->advance(10);
  runEventsFor(10ms);
  EXPECT_EQ(heard.back(), "The end.");
  model->jump(AppModel::Jump::previousParagraph);
  ASSERT_TRUE(waitUntil([&] { return !model->isSynthesizing(); }));
  audio_->advance(10);
  runEventsFor(10ms);
  EXPECT_EQ(heard.back(), "It goes on.") << "speaking started at that sentence: it is the first there is";
}

}  // namespace
}  // namespace wendra
