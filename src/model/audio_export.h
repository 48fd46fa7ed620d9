#pragma once
// The window's "Export Audio…": the text synthesized at full speed (nothing is played; several
// chunks at once, as `wendra speak -o` does) straight into an audio file in the format its suffix
// names (export/audio_file_writer.h), with progress for the export sheet and a Cancel. The file
// appears only when the export succeeds; cancelled or failed, nothing is left behind and an old
// file of the same name is untouched. One export at a time; it leaves the speak job, the last
// audio and the history alone.
//
// Ownership: owned by the AppModel, which passes its engine (the export shares the loaded models
// with speaking; the engine's queue keeps them apart). Threads: UI thread only; the job is a
// coroutine on the UI thread, encoding runs on the writer's own thread.

#include <memory>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "speech/speak_job.h"

namespace wendra {

class AudioFileWriter;

class AudioExport : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)

 public:
  enum class Outcome { saved, cancelled, failed };
  Q_ENUM(Outcome)

  explicit AudioExport(SpeechEngine& engine, QObject* parent = nullptr);
  ~AudioExport() override;

  bool isRunning() const { return isRunning_; }
  // The share of chunks written, 0 to 1.
  double progress() const { return progress_; }
  // "Loading speech engine…", "Synthesizing part 3 of 12…", and at the end what was saved.
  const QString& status() const { return status_; }
  // The file being (or last) written.
  const QString& path() const { return path_; }

  // Starts exporting `request` to `path` and returns at once; does nothing while an export runs.
  void start(SpeakRequest request, const QString& path);
  // Ends the running export at its next check point (a chunk's synthesis under way is cut short).
  void cancel();

 signals:
  void isRunningChanged(bool isRunning);
  void progressChanged(double progress);
  void statusChanged(const QString& status);
  // The export ended; on failure `errorTitle` and `errorDetails` say why (for the error box).
  void ended(wendra::AudioExport::Outcome outcome, const QString& errorTitle, const QString& errorDetails);

 private:
  struct Task;
  static QCoro::Task<> run(QPointer<AudioExport> self, SpeakRequest request, std::shared_ptr<Task> task);
  void setIsRunning(bool value);
  void setProgress(double value);
  void setStatus(const QString& value);

  SpeechEngine& engine_;
  bool isRunning_ = false;
  double progress_ = 0;
  QString status_;
  QString path_;
  std::shared_ptr<Task> task_;
};

inline constexpr const char* kExportFailedTitle = "Could not export the audio.";

// "Saved 3 min 12 s of audio to “speech.opus”." and its like.
QString exportSavedStatus(double audioSeconds, const QString& path);

}  // namespace wendra
