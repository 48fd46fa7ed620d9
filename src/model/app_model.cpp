#include "model/app_model.h"

#include <algorithm>
#include <chrono>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include "audio/port_audio_output.h"
#include "core/chunker.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/speak_rules.h"
#include "core/wav_writer.h"
#include "documents/document_loader.h"

namespace wendra {

namespace {

// Copied audio: a file reference and the WAV bytes, and no text. A plain QMimeData hands out its
// URL list when asked for text, so a paste into a text field, or "Speak Clipboard", would get the
// temporary file's address.
class AudioClipboardItem : public QMimeData {
 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType.startsWith(QLatin1String("text/plain"))) return QVariant(QString());
    return QMimeData::retrieveData(mimeType, type);
  }
};

std::unique_ptr<AudioOutput> orDefaultOutput(std::unique_ptr<AudioOutput> output) {
  if (output) return output;
  return std::make_unique<PortAudioOutput>();
}

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

AppModel::AppModel(AppModelSetup setup, QObject* parent)
    : QObject(parent),
      modelsDir_(setup.downloadPlan.modelsDir),
      historyPath_(historyFilePath(setup.applicationDir)),
      askSavePath_(std::move(setup.askSavePath)),
      keptAudioSeconds_(setup.keptAudioSeconds),
      askOpenPath_(std::move(setup.askOpenPath)),
      askExportPath_(std::move(setup.askExportPath)),
      historyWriter_(std::make_unique<HistoryWriter>(historyPath_,
                                                     [this](std::vector<HistoryItem> items, std::uint64_t change) {
                                                       // From the writer's thread; the model is still alive, since its
                                                       // destructor waits for the writer, and a call still queued when
                                                       // it goes is dropped with it.
                                                       QMetaObject::invokeMethod(
                                                           this,
                                                           [this, items = std::move(items), change]() mutable {
                                                             takeWrittenHistory(std::move(items), change);
                                                           },
                                                           Qt::QueuedConnection);
                                                     })),
      downloader_(std::make_unique<ModelDownloader>(std::move(setup.downloadPlan))),
      player_(std::make_unique<AudioPlayer>(orDefaultOutput(std::move(setup.audioOutput)))),
      engine_(std::make_unique<SpeechEngine>(std::move(setup.engine))),
      audioExport_(std::make_unique<AudioExport>(*engine_)),
      documentOpener_(std::make_unique<DocumentOpener>()) {
  history_ = historyWriter_->takeLoaded();
  connect(documentOpener_.get(), &DocumentOpener::loaded, this,
          [this](const QString& text, const QString& name, const QString&) {
            setText(text);
            setDocumentName(name);
            setError(QString(), QString());
          });
  connect(documentOpener_.get(), &DocumentOpener::failed, this, [this](const QString& path, const QString& details) {
    // The preface tells what a text file must be; other documents' refusals say it all themselves.
    const bool textFile = documentKindOf(path) == DocumentKind::plainText;
    setError(QStringLiteral("Could not read that file."),
             (textFile ? QStringLiteral("Only plain UTF-8 text files are supported.\n") : QString()) + details);
  });
  connect(audioExport_.get(), &AudioExport::ended, this,
          [this](AudioExport::Outcome outcome, const QString& title, const QString& details) {
            if (outcome == AudioExport::Outcome::failed) setError(title, details);
          });
  connect(player_.get(), &AudioPlayer::isPausedChanged, this, &AppModel::isPausedChanged);
  connect(player_.get(), &AudioPlayer::isPlayingChanged, this, [this](bool playing) {
    if (!playing) setHeardPart(std::nullopt);
    emit isPlayingChanged(playing);
    emit listeningPositionChanged();
  });
  connect(player_.get(), &AudioPlayer::heardFramesChanged, this, &AppModel::followHeardFrames);
  // Part i's piece is buffer i of the job's session, so the heard count names the part playing.
  connect(player_.get(), &AudioPlayer::bufferHeard, this, [this](std::int64_t heard) {
    const auto next = static_cast<std::size_t>(heard);
    timeline_.setHeardFrames(player_->heardFrames());
    setHeardPart(next < partRanges_.size() ? std::optional<std::size_t>(next) : std::nullopt);
  });
  connect(downloader_.get(), &ModelDownloader::stateChanged, this, [this](ModelDownloader::State state) {
    if (state == ModelDownloader::State::ready) warmUpSoon();
  });
  warmUpNow();
}

AppModel::~AppModel() {
  // The engine finishes its queued work before it goes; a chunk still being synthesized for a job
  // that can no longer report anything is cut short instead of holding up the exit.
  if (speakTask_) speakTask_->cancellation->cancel();
  audioExport_->cancel();
  historyWriter_.reset();  // writes what is still queued
}

// --- Editor state ---------------------------------------------------------------------------

void AppModel::setText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  if (text_.isEmpty()) setDocumentName(QString());
  emit textChanged(text_);
}

void AppModel::editText(qsizetype position, qsizetype removed, const QString& added) {
  if (position < 0 || removed < 0 || position > text_.size() - removed) return;
  if (removed == 0 && added.isEmpty()) return;
  text_.replace(position, removed, added);
  if (text_.isEmpty()) setDocumentName(QString());
  emit textChanged(text_);
}

void AppModel::setDocumentName(const QString& name) {
  if (documentName_ == name) return;
  documentName_ = name;
  emit documentNameChanged(documentName_);
}

void AppModel::refuseLongText(qsizetype length, qsizetype limit) {
  const QLocale locale;
  setError(kTextTooLongTitle, QStringLiteral("The text can have up to %1 characters; this would have made %2. Speak "
                                             "a long text in parts.")
                                  .arg(locale.toString(limit), locale.toString(length)));
}

void AppModel::setVoice(const QString& voice) {
  if (voice_ == voice) return;
  voice_ = voice;
  emit voiceChanged(voice_);
}

void AppModel::setLanguage(const QString& language) {
  if (language_ == language) return;
  language_ = language;
  emit languageChanged(language_);
}

void AppModel::setSpeed(double speed) {
  if (speed_ == speed) return;
  speed_ = speed;
  emit speedChanged(speed_);
}

void AppModel::setSteps(int steps) {
  if (steps_ == steps) return;
  steps_ = steps;
  emit stepsChanged(steps_);
}

void AppModel::dismissError() { setError(QString(), QString()); }

// --- Speak job ------------------------------------------------------------------------------

void AppModel::speak() { startSpeaking(0); }

void AppModel::speakFrom(qsizetype offset) {
  if (isSynthesizing_) return;
  startSpeaking(static_cast<qsizetype>(sentenceStartAt(text_.toStdString(), offset)));
}

std::optional<SpeakRequest> AppModel::requestForText(qsizetype from, std::size_t& leadingBytes) {
  setError(QString(), QString());
  if (downloader_->state() != ModelDownloader::State::ready) {
    setError(kNotDownloadedTitle, kNotDownloadedDetails);
    return std::nullopt;
  }
  const std::string language = language_.toStdString();
  const std::string source = text_.mid(from).toStdString();
  leadingBytes = speakableByteRange(source).first;
  const std::string trimmed = trimForSpeaking(source);
  try {
    if (hasNothingToSay(trimmed, language)) {
      setError(kNoTextTitle, kNoTextDetails);
      return std::nullopt;
    }
  } catch (const Error& error) {
    // A language outside the catalog (a hand-edited history entry brought back with `use`): an
    // exception must never leave a slot, so it is reported like the job's own failures.
    setError(kSynthesisFailedTitle, fromUtf8(errorReport(error)));
    return std::nullopt;
  }
  return SpeakRequest{trimmed, language, voice_.toStdString(), steps_, static_cast<float>(speed_), modelsDir_, nullptr};
}

void AppModel::startSpeaking(qsizetype from) {
  if (isSynthesizing_) return;
  std::size_t leadingBytes = 0;
  std::optional<SpeakRequest> request = requestForText(from, leadingBytes);
  if (!request) return;
  const std::string source = text_.mid(from).toStdString();
  // What is listened to from now on, until the speech ends: the jumps restart within it.
  listenedBase_ = from + QString::fromUtf8(source.data(), static_cast<qsizetype>(leadingBytes)).size();
  listenedText_ = QString::fromStdString(request->text);
  timeline_ = ListeningTimeline(sentenceSpans(request->text), kEstimatedSecondsPerCharacter / speed_);
  listenedRequest_ = *request;
  startRun(0);
}

void AppModel::startRun(std::size_t firstSentence) {
  SpeakRequest request = listenedRequest_;
  const qsizetype runOffset = timeline_.sentenceCount() > 0 ? timeline_.sentence(firstSentence).begin : 0;
  if (runOffset > 0) request.text = listenedText_.mid(runOffset).toStdString();
  speakTask_ = std::make_shared<SpeakTask>();
  request.cancellation = speakTask_->cancellation;
  pendingJump_.reset();
  setIsSynthesizing(true);
  setProgress(0);
  setElapsed(std::nullopt);
  setAudioSeconds(std::nullopt);
  setLastAudio({});
  setStatusText(kLoadingStatus);
  partRanges_.clear();
  piecesAdded_ = 0;
  setHeardPart(std::nullopt);
  partsBase_ = listenedBase_ + runOffset;
  timeline_.startRun(firstSentence, sampleRate_);
  emit listeningPositionChanged();
  runJob(QPointer<AppModel>(this), std::move(request), speakTask_, firstSentence);
}

bool AppModel::textIsAsListened() const {
  return QStringView(text_).mid(listenedBase_, listenedText_.size()) == listenedText_;
}

bool AppModel::isListening() const {
  return (isSynthesizing_ || player_->isPlaying()) && timeline_.sentenceCount() > 0;
}

std::optional<ListeningTime> AppModel::listeningTime() const {
  if (!isListening()) return std::nullopt;
  return ListeningTime{timeline_.elapsedSeconds(), timeline_.remainingSeconds(), isSynthesizing_};
}

double AppModel::heardProgress() const {
  const double total = timeline_.totalSeconds();
  if (!isListening() || total <= 0) return progress_;
  return std::clamp(timeline_.elapsedSeconds() / total, 0.0, 1.0);
}

std::optional<std::size_t> AppModel::jumpTarget(Jump jump) const {
  if (!isListening()) return std::nullopt;
  switch (jump) {
    case Jump::previousSentence: return timeline_.previousSentence(kRestartSentenceSeconds);
    case Jump::nextSentence: return timeline_.nextSentence();
    case Jump::previousParagraph: return timeline_.previousParagraph(kRestartSentenceSeconds);
    case Jump::nextParagraph: return timeline_.nextParagraph();
  }
  return std::nullopt;
}

void AppModel::jump(Jump jump) {
  if (const auto target = jumpTarget(jump)) jumpToSentence(*target);
}

void AppModel::seekTo(double seconds) {
  if (!isListening()) return;
  jumpToSentence(timeline_.sentenceAt(std::max(0.0, seconds)));
}

void AppModel::jumpToSentence(std::size_t sentence) {
  if (!isListening()) return;
  sentence = std::min(sentence, timeline_.sentenceCount() - 1);
  // The old run is cut off at once; the new one is heard once its first chunk is made.
  player_->stop();
  if (isSynthesizing_) {
    // The job ends at its next check point (a synthesis under way ends at once) and starts the run.
    pendingJump_ = sentence;
    speakTask_->cancellation->cancel();
    timeline_.startRun(sentence, sampleRate_);
    emit listeningPositionChanged();
    return;
  }
  startRun(sentence);
}

void AppModel::followHeardFrames(std::int64_t frames) {
  timeline_.setHeardFrames(frames);
  emit listeningPositionChanged();
  followHeardRange();
}

void AppModel::followHeardRange() {
  const auto range = heardRange();
  if (range != lastHeardRange_) {
    lastHeardRange_ = range;
    emit heardPartChanged();
  }
}

void AppModel::exportAudio() {
  if (audioExport_->isRunning() || !askExportPath_) return;
  std::size_t leadingBytes = 0;
  std::optional<SpeakRequest> request = requestForText(0, leadingBytes);
  if (!request) return;
  const std::optional<QString> path = askExportPath_();
  if (!path || path->isEmpty()) return;
  audioExport_->start(std::move(*request), *path);
}

std::optional<std::pair<qsizetype, qsizetype>> AppModel::heardRange() const {
  if (!heardPart_ || *heardPart_ >= partRanges_.size()) return std::nullopt;
  const auto [partBegin, partEnd] = partRanges_[*heardPart_];
  if (*heardPart_ >= piecesAdded_) {
    // The part is due but its audio is still being made: its first sentence is what comes next.
    if (const auto first = timeline_.sentenceHolding(partBegin - listenedBase_)) {
      const SentenceSpan& sentence = timeline_.sentence(*first);
      return std::pair<qsizetype, qsizetype>(std::max(partBegin, listenedBase_ + sentence.begin),
                                             std::min(partEnd, listenedBase_ + sentence.end));
    }
    return partRanges_[*heardPart_];
  }
  // The sentence heard, within the part playing.
  if (const auto sentence = timeline_.currentRange()) {
    return std::pair<qsizetype, qsizetype>(listenedBase_ + sentence->first, listenedBase_ + sentence->second);
  }
  return partRanges_[*heardPart_];
}

void AppModel::setHeardPart(std::optional<std::size_t> part) {
  if (heardPart_ == part) return;
  heardPart_ = part;
  lastHeardRange_ = heardRange();
  emit heardPartChanged();
}

void AppModel::pause() { player_->pause(); }

void AppModel::resume() { player_->resume(); }

void AppModel::togglePause() {
  if (player_->isPaused()) {
    player_->resume();
  } else {
    player_->pause();
  }
}

void AppModel::stop() {
  pendingJump_.reset();
  if (speakTask_) speakTask_->cancellation->cancel();
  player_->stop();
}

QCoro::Task<> AppModel::runJob(QPointer<AppModel> self, SpeakRequest request, std::shared_ptr<SpeakTask> task,
                               std::size_t firstSentence) {
  // The job's audio for lastAudio, up to keptAudioSeconds_; past that none is kept (`dropped`) and
  // only its length is counted, so a long text costs no more memory than a short one.
  std::vector<float> produced;
  std::int64_t producedFrames = 0;
  bool dropped = false;
  std::chrono::steady_clock::time_point synthesisStart;
  SpeakJobHooks hooks;
  // Without a sound output the job still makes the speech, so it can be saved, copied or exported;
  // the error slot says why nothing is heard once the load has worked (a failed load says its own).
  std::optional<Error> noOutput;
  hooks.startOutput = [&](std::int64_t sampleRate) {
    try {
      self->player_->start(sampleRate);
      noOutput.reset();
    } catch (...) {
      noOutput = currentExceptionAsError();
    }
  };
  hooks.onLoaded = [&](std::int64_t sampleRate) {
    if (self->sampleRate_ != sampleRate) self->timeline_.startRun(firstSentence, sampleRate);
    self->sampleRate_ = sampleRate;
    if (noOutput) self->setError(kNoSoundTitle, QString::fromUtf8(kNoSoundDetails) + fromUtf8(errorReport(*noOutput)));
  };
  hooks.onChunked = [&](const std::vector<TextChunk>& chunks) {
    synthesisStart = std::chrono::steady_clock::now();
    self->partRanges_.clear();
    for (const TextChunk& chunk : chunks) {
      self->partRanges_.emplace_back(self->partsBase_ + chunk.begin, self->partsBase_ + chunk.end);
    }
  };
  hooks.onChunkStarted = [&](std::size_t index, std::size_t count) {
    self->setStatusText(speakingPartStatus(index, count));
  };
  hooks.onPiece = [&](std::vector<float> piece, std::size_t index, std::size_t count) {
    producedFrames += static_cast<std::int64_t>(piece.size());
    if (!dropped && static_cast<double>(producedFrames) > self->keptAudioSeconds_ * self->sampleRate_) {
      dropped = true;
      std::vector<float>().swap(produced);
      self->setError(kAudioNotKeptTitle, kAudioNotKeptDetails);
    }
    if (!dropped) produced.insert(produced.end(), piece.begin(), piece.end());
    if (index < self->partRanges_.size()) {
      const std::int64_t pause = index == 0 ? 0 : pauseSampleCount(self->sampleRate_);
      const auto& [begin, end] = self->partRanges_[index];
      self->timeline_.addPiece(begin - self->listenedBase_, end - self->listenedBase_, pause,
                               static_cast<std::int64_t>(piece.size()) - pause);
    }
    self->player_->enqueue(std::move(piece));
    ++self->piecesAdded_;
    if (index == 0 && self->player_->isPlaying()) self->setHeardPart(0);
    self->setProgress(static_cast<double>(index + 1) / static_cast<double>(count));
    emit self->listeningPositionChanged();  // the time left is known better now
    self->followHeardRange();               // a part heard before its audio was made now has its sentences
  };
  hooks.isCancelled = [&] { return task->cancellation->isCancelled(); };
  // Paused, no further chunk starts; playing, the job keeps just ahead of what is heard.
  hooks.outputIsFull = [&] { return self->player_->isPaused() || playbackIsFull(*self->player_, self->sampleRate_); };

  std::optional<Error> failure;
  SpeakOutcome outcome = SpeakOutcome::abandoned;
  try {
    outcome = co_await runSpeakJob(QPointer<QObject>(self.data()), *self->engine_, request, hooks);
  } catch (...) {
    failure = currentExceptionAsError();  // whatever its type: the job must end and say why
  }
  if (!self) co_return;
  AppModel& model = *self;

  if (outcome == SpeakOutcome::stopped && model.pendingJump_ && !failure) {
    // A jump: the next run takes over at once; to the listener the speech goes on.
    model.startRun(*model.pendingJump_);
    co_return;
  }
  model.pendingJump_.reset();
  if (failure) {
    model.player_->stop();
    model.setLastAudio(std::move(produced));
    model.setStatusText(QString());
    model.setError(kSynthesisFailedTitle, fromUtf8(errorReport(*failure)));
    model.setIsSynthesizing(false);
  } else if (outcome == SpeakOutcome::stopped) {
    model.player_->stop();
    model.setLastAudio(std::move(produced));
    model.setStatusText(QStringLiteral("Stopped"));
    model.setIsSynthesizing(false);
  } else if (outcome == SpeakOutcome::finished) {
    model.setElapsed(std::chrono::duration<double>(std::chrono::steady_clock::now() - synthesisStart).count());
    model.player_->finishFeeding();
    const double seconds = static_cast<double>(producedFrames) / static_cast<double>(model.sampleRate_);
    model.setLastAudio(std::move(produced));
    model.setAudioSeconds(seconds);
    model.setStatusText(QStringLiteral("Done"));
    // The whole text listened to, also when a jump restarted the speech part-way.
    model.addHistory(model.listenedRequest_.text, request.voice, request.language);
    model.setIsSynthesizing(false);
    emit model.listeningPositionChanged();
  }
}

// --- Clipboard, file and export actions -------------------------------------------------------

void AppModel::speakClipboard() {
  const QString clipboardText = QGuiApplication::clipboard()->text();
  if (clipboardText.size() > kMaxTextLength) {
    refuseLongText(clipboardText.size());
    return;
  }
  if (trimForSpeaking(clipboardText.toStdString()).empty()) {
    setError(QStringLiteral("The clipboard has no text."),
             QStringLiteral("Copy some text first, then choose Speak clipboard."));
    return;
  }
  speakText(clipboardText);
}

void AppModel::speakSelection() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) {
    if (!selectionUnsupportedSaid_) {
      selectionUnsupportedSaid_ = true;
      emit selectionUnsupported();
    }
    speakClipboard();
    return;
  }
  const QString selected = clipboard->text(QClipboard::Selection);
  if (trimForSpeaking(selected.toStdString()).empty()) {
    setError(QStringLiteral("No text is selected."),
             QStringLiteral("Select some text in any application first, then choose Speak Selection."));
    return;
  }
  speakText(selected);
}

void AppModel::speakText(const QString& text) {
  // Nothing to say leaves the editor's text as it is, as an empty clipboard does.
  if (trimForSpeaking(text.toStdString()).empty()) {
    setError(kNoTextTitle, kNoTextDetails);
    return;
  }
  stop();
  setText(text);
  speakWhenIdle(QPointer<AppModel>(this));
}

QCoro::Task<> AppModel::speakWhenIdle(QPointer<AppModel> self) {
  // The cancelled job needs a moment to reach its end; `speak` refuses while it runs.
  while (self && self->isSynthesizing_) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  if (self) self->speak();
}

void AppModel::insertTag(const QString& tag) {
  QString updated = text_;
  if (!updated.isEmpty() && !updated.endsWith(u' ') && !updated.endsWith(u'\n')) updated += u' ';
  updated += tag + u' ';
  setText(updated);
}

void AppModel::modelChanged() {
  engine_->unload();
  engine_->dropCache(modelsDir_ + "/onnx");
  emit modelFilesChanged();
  warmUpSoon();
}

// --- Engine warm-up ---------------------------------------------------------------------------

void AppModel::warmUpSoon() {
  // A finished download both changes the downloader's state and (through the window, from a task
  // it posts on that change) calls modelChanged, whose unload must come before the load. The load
  // therefore waits two passes of the event loop: tasks posted by observers of the same change run
  // first, and every request up to then makes a single load.
  if (warmUpPending_) return;
  warmUpPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
              warmUpPending_ = false;
              warmUpNow();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void AppModel::warmUpNow() {
  if (downloader_->state() != ModelDownloader::State::ready) return;
  engine_->load(modelsDir_ + "/onnx");  // the result, or the error, is left to the speak job's load
  engine_->warmUp(ModelStore::voicePathIn(modelsDir_, voice_.toStdString()));
  // The sound system too: its start-up was most of what a first Speak took beyond a second one.
  player_->prepare();
}

void AppModel::saveWAV() {
  if (lastAudio_.empty() || !askSavePath_) return;
  std::optional<QString> chosen = askSavePath_();
  if (!chosen || chosen->isEmpty()) return;
  QString path = *chosen;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".wav");
  try {
    writeWavFile(path.toStdString(), lastAudio_, sampleRate_);
  } catch (const Error& error) {
    setError(QStringLiteral("Could not save the audio file."), fromUtf8(error.description()));
  }
}

void AppModel::copyAudio() {
  if (lastAudio_.empty()) return;
  // Qt gives an empty path when $TMPDIR names no folder; a relative file would land wherever the
  // process happens to run, and the clipboard would point nowhere useful.
  const QString folder = QDir::tempPath();
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) {
    const QString named = folder.isEmpty() ? qEnvironmentVariable("TMPDIR") : folder;
    setError(QStringLiteral("Could not copy the audio."),
             QStringLiteral("There is no temporary folder to write the audio to (\"%1\" is not one).").arg(named));
    return;
  }
  const QString path = QDir(folder).filePath(kCopyFileName);
  std::string bytes;
  try {
    writeWavFile(path.toStdString(), lastAudio_, sampleRate_);
    // Read back within what a WAV file can hold: the file lies in a folder others may write to.
    bytes = readRegularFile(path.toStdString(), 44 + 2 * std::uint64_t{kMaxWavSampleCount});
  } catch (const Error& error) {
    setError(QStringLiteral("Could not copy the audio."), fromUtf8(error.description()));
    return;
  }
  // One clipboard item: the file's location for file-accepting targets, the bytes for audio ones.
  auto* item = new AudioClipboardItem;
  item->setUrls({QUrl::fromLocalFile(path)});
  item->setData(QStringLiteral("audio/wav"), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setMimeData(item);
}

void AppModel::loadTextFile(const QString& path) { documentOpener_->open(path); }

void AppModel::openDocument() {
  if (!askOpenPath_) return;
  const std::optional<QString> chosen = askOpenPath_();
  if (chosen && !chosen->isEmpty()) loadTextFile(*chosen);
}

// --- History --------------------------------------------------------------------------------

void AppModel::use(const HistoryItem& item) {
  setText(fromUtf8(item.text));
  setDocumentName(QString());
  setVoice(fromUtf8(item.voice));
  setLanguage(fromUtf8(item.lang));
}

void AppModel::addHistory(const std::string& text, const std::string& voice, const std::string& lang) {
  HistoryItem item = newHistoryItem(text, voice, lang, secondsSinceReferenceDate(std::chrono::system_clock::now()));
  // Shown at once. The same text spoken before goes from the list here when its bytes are the same;
  // the writer compares texts up to canonical equivalence, which costs time with long texts, and
  // the list it hands back replaces this one.
  std::erase_if(history_, [&](const HistoryItem& entry) { return entry.text == item.text; });
  history_.insert(history_.begin(), item);
  if (history_.size() > kHistoryLimit) history_.resize(kHistoryLimit);
  emit historyChanged();
  saveHistory({HistoryChange::Kind::add, std::move(item)});
}

void AppModel::deleteHistory(const HistoryItem& item) {
  // Copied first: `item` may be an element of the list it is removed from.
  HistoryChange change{HistoryChange::Kind::remove, item};
  removeFromHistory(history_, change.item.id);
  emit historyChanged();
  saveHistory(std::move(change));
}

void AppModel::clearHistory() {
  history_.clear();
  emit historyChanged();
  saveHistory({HistoryChange::Kind::clear, {}});
}

void AppModel::flushHistory() { historyWriter_->flush(); }

void AppModel::saveHistory(HistoryChange change) { lastHistoryChange_ = historyWriter_->change(std::move(change)); }

void AppModel::takeWrittenHistory(std::vector<HistoryItem> items, std::uint64_t change) {
  // A list written before the latest change lacks it; the one written after it follows.
  if (change != lastHistoryChange_ || items == history_) return;
  history_ = std::move(items);
  emit historyChanged();
}

// --- Observable members -----------------------------------------------------------------------

void AppModel::setError(const QString& title, const QString& details) {
  if (errorTitle_ != title) {
    errorTitle_ = title;
    emit errorTitleChanged(errorTitle_);
  }
  if (errorDetails_ != details) {
    errorDetails_ = details;
    emit errorDetailsChanged(errorDetails_);
  }
}

void AppModel::setIsSynthesizing(bool value) {
  if (isSynthesizing_ == value) return;
  isSynthesizing_ = value;
  emit isSynthesizingChanged(value);
}

void AppModel::setProgress(double value) {
  if (progress_ == value) return;
  progress_ = value;
  emit progressChanged(value);
}

void AppModel::setStatusText(const QString& value) {
  if (statusText_ == value) return;
  statusText_ = value;
  emit statusTextChanged(value);
}

void AppModel::setElapsed(std::optional<double> value) {
  if (elapsed_ == value) return;
  elapsed_ = value;
  emit elapsedChanged();
}

void AppModel::setAudioSeconds(std::optional<double> value) {
  if (audioSeconds_ == value) return;
  audioSeconds_ = value;
  emit audioSecondsChanged();
}

void AppModel::setLastAudio(std::vector<float> value) {
  if (lastAudio_ == value) return;
  lastAudio_ = std::move(value);
  emit lastAudioChanged();
}

QVariant AppModel::elapsedValue() const { return elapsed_ ? QVariant(*elapsed_) : QVariant(); }
QVariant AppModel::audioSecondsValue() const { return audioSeconds_ ? QVariant(*audioSeconds_) : QVariant(); }

}  // namespace wendra
