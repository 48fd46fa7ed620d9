/*
 * Exports a speak request to an audio file without playing it: `start` sets up a fresh
 * cancellation handle and a chunk count suited to the cores, then launches the `run` coroutine and
 * returns. `run` feeds `runSpeakJob` hooks that open the writer once the sample rate is known,
 * refuse over-long text for size-limited writers, append each synthesized piece and update status
 * and progress. When the job ends, the writer is released, and the state is set and `ended`
 * emitted only if the object still exists. The `isRunning`, `progress` and `status` properties are
 * changed only through setters that signal on a real change.
 */
#include "model/audio_export.h"

#include <cmath>
#include <optional>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "core/error.h"
#include "core/speak_rules.h"
#include "export/audio_file_writer.h"
#include "speech/chunk_producer.h"
#include "synthesis/thread_setup.h"

namespace wendra {

// The handle of one export: `cancel` cancels it; the job and the engine read it.
struct AudioExport::Task {
  // Shared, so the request passed to the engine, the `isCancelled` hook and `cancel` all see the
  // same flag.
  std::shared_ptr<RunCancellation> cancellation = std::make_shared<RunCancellation>();
};

namespace {

// Under a minute it shows tenths; otherwise it rounds to whole seconds, e.g. 192.4 gives 192,
// which shows as "3 min 12 s", and 3725 shows as "1 h 2 min".
QString durationText(double seconds) {
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
  const long long whole = std::llround(seconds);
  if (whole < 3600) return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
  return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60);
}

}  // namespace

QString exportSavedStatus(double audioSeconds, const QString& path) {
  return QStringLiteral("Saved %1 of audio to “%2”.").arg(durationText(audioSeconds), QFileInfo(path).fileName());
}

AudioExport::AudioExport(SpeechEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

// The job stops at its next check; `run` then finds its pointer null and returns without touching
// this object.
AudioExport::~AudioExport() { cancel(); }

void AudioExport::start(SpeakRequest request, const QString& path) {
  if (isRunning_) return;
  // A new handle each time, so a cancel of an earlier export cannot mark this one as cancelled.
  task_ = std::make_shared<Task>();
  request.cancellation = task_->cancellation;
  // Nothing is played, so nothing waits for real time: as many chunks at once as the cores allow.
  request.chunksInFlight = chunksInFlightFor(engine_.setup().threads.intraOpThreads, physicalCoreCount());
  path_ = path;
  setProgress(0);
  setStatus(QStringLiteral("Loading speech engine…"));
  setIsRunning(true);
  // The coroutine is not awaited: `start` returns at its first suspension, and the task handle is
  // passed in so it outlives any later `start`.
  run(QPointer<AudioExport>(this), std::move(request), task_);
}

void AudioExport::cancel() {
  if (task_) task_->cancellation->cancel();
}

QCoro::Task<> AudioExport::run(QPointer<AudioExport> self, SpeakRequest request, std::shared_ptr<Task> task) {
  const std::string path = QFile::encodeName(self->path_).toStdString();
  const std::string title = titleFromText(request.text);
  std::unique_ptr<AudioFileWriter> writer;
  std::size_t sampleCount = 0;
  std::int64_t sampleRate = 0;
  bool failedToSave = false;  // the failure came from the file, not from synthesis
  // Marks the failure as coming from the file, then rethrows so the job still ends through the
  // catch below.
  auto writing = [&](auto&& write) {
    try {
      write();
    } catch (...) {
      failedToSave = true;
      throw;
    }
  };

  SpeakJobHooks hooks;
  // The writer can only be opened once loading reports the sample rate it must be created with.
  hooks.onLoaded = [&](std::int64_t rate) {
    sampleRate = rate;
    writing([&] { writer = openAudioFileWriter(path, rate, title); });
  };
  // A WAV file that cannot hold the whole text is refused before its hours of synthesis.
  hooks.onChunked = [&, characters = codePointCount(request.text), language = request.language,
                     speed = request.speed](const std::vector<TextChunk>& chunks) {
    if (writer && writer->hasSizeLimit()) {
      writing([&] { checkSpeechFitsOneWavFile(characters, chunks.size(), language, speed, sampleRate); });
    }
  };
  hooks.onChunkStarted = [&](std::size_t index, std::size_t count) {
    self->setStatus(QStringLiteral("Synthesizing part %1 of %2…").arg(index + 1).arg(count));
  };
  // Progress counts pieces, not samples: piece index 2 of 12 gives 3/12 = 0.25.
  hooks.onPiece = [&](std::vector<float> piece, std::size_t index, std::size_t count) {
    sampleCount += piece.size();
    writing([&] { writer->append(piece); });
    self->setProgress(static_cast<double>(index + 1) / static_cast<double>(count));
  };
  hooks.isCancelled = [&] { return task->cancellation->isCancelled(); };

  std::optional<Error> failure;
  SpeakOutcome outcome = SpeakOutcome::abandoned;
  try {
    outcome = co_await runSpeakJob(QPointer<QObject>(self.data()), self->engine_, std::move(request), hooks);
    // Only a finished job completes the file; a cancelled or abandoned one leaves the writer
    // unfinished.
    if (outcome == SpeakOutcome::finished) writing([&] { writer->finish(); });
  } catch (...) {
    failure = currentExceptionAsError();  // whatever its type: the export must end and say why
  }
  writer.reset();  // an unfinished file goes with it
  if (!self) co_return;

  AudioExport& model = *self;
  // File errors show only their description under the export title; synthesis errors get the
  // fuller `errorReport`.
  if (failure) {
    model.setStatus(QString());
    model.setIsRunning(false);
    if (failedToSave) {
      emit model.ended(Outcome::failed, QString::fromUtf8(kExportFailedTitle),
                       QString::fromStdString(failure->description()));
    } else {
      emit model.ended(Outcome::failed, QString::fromUtf8(kSynthesisFailedTitle),
                       QString::fromStdString(errorReport(*failure)));
    }
  } else if (outcome == SpeakOutcome::finished) {
    // Seconds are samples over the rate, e.g. 4,608,000 samples at 24000 Hz is 192 s, which shows
    // as "Saved 3 min 12 s of audio…".
    model.setStatus(exportSavedStatus(static_cast<double>(sampleCount) / static_cast<double>(sampleRate), model.path_));
    model.setIsRunning(false);
    emit model.ended(Outcome::saved, {}, {});
  } else {
    model.setStatus(QStringLiteral("Cancelled"));
    model.setIsRunning(false);
    emit model.ended(Outcome::cancelled, {}, {});
  }
}

// These setters signal only on a real change, so repeated equal values cause no redundant property
// updates.
void AudioExport::setIsRunning(bool value) {
  if (isRunning_ == value) return;
  isRunning_ = value;
  emit isRunningChanged(value);
}

void AudioExport::setProgress(double value) {
  if (progress_ == value) return;
  progress_ = value;
  emit progressChanged(value);
}

void AudioExport::setStatus(const QString& value) {
  if (status_ == value) return;
  status_ = value;
  emit statusChanged(value);
}

}  // namespace wendra
