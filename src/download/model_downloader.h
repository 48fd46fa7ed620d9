#pragma once
// Decides whether the model files on disk are usable and, if not, brings them there: verifies the
// files at construction and on request, downloads the missing ones one after another with resume,
// publishes progress and transfer speed, pauses, resumes, retries from scratch and re-installs,
// and turns each failure into a user message (errorTitle) and a technical line (errorDetails).
//
// Ownership and threads: one instance, owned by the application model (or the `wendra` tool),
// living on the UI thread; every operation, property and signal belongs to that thread, and every
// signal is emitted only when its value changes. A download runs as a coroutine on the UI thread
// that awaits one FileFetcher at a time; the fetcher's progress reports are posted back to the UI
// thread. The downloader owns the running task's current fetcher through the task handle, and its
// destructor cancels that fetcher and waits for its transfer thread, so no report can reach a
// destroyed downloader. A task that reinstall() or retryFromScratch() has superseded never touches
// the downloader again.
//
// Two processes never download into one models folder at once: from `start` (or the deletions
// of `retryFromScratch` and `reinstall`) until the download task ends, the downloader holds the
// folder's lock file (downloadLockPath); a downloader that finds it held ends `failed` with
// kDownloadBusyErrorTitle and touches nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/error.h"
#include "core/file_lock.h"
#include "core/model_store.h"
#include "download/download_settings.h"
#include "download/file_fetcher.h"

namespace wendra {

// What the downloader works on. The defaults are the application's: the 16 listed files, the
// per-user directories, the configured base address, the standard timeouts and the steady clock.
struct DownloadPlan {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  std::vector<ModelFile> files = ModelStore::files();
  std::string modelsDir = ModelStore::modelsDir();
  std::string downloadsDir = ModelStore::downloadsDir();
  std::string baseUrl = modelBaseURL();  // checked (and given a trailing "/") when a download starts
  FetchTimeouts timeouts{};
  Clock now = [] { return std::chrono::steady_clock::now(); };  // samples the transfer speed
};

// The three user messages of a failed download.
inline constexpr const char* kNetworkErrorTitle =
    "No network connection. Connect to the internet and press Resume; finished files are kept.";
inline constexpr const char* kDiskFullErrorTitle = "Your disk is full. Free up about 400 MB and press Resume.";
inline constexpr const char* kDownloadFailedErrorTitle =
    "The download failed. Press Resume to continue, or Retry to start over.";

// The message of a download that finds another one (another window or `wendra download`) working on
// the same models folder. The second one does not wait: it ends `failed`, and Resume tries again.
inline constexpr const char* kDownloadBusyErrorTitle = "Another Wendra download is using this folder.";

// The lock file that one download at a time holds (flock) for the models folder `modelsDir` and
// its partial files: beside that folder, so that deleting the folder (reinstall) keeps it.
std::string downloadLockPath(const std::string& modelsDir);

// The user message for a failed download: the network title for the transport errors that mean
// "no usable connection", the disk-full title for a full disk, the generic title otherwise.
std::string downloadErrorTitle(const Error& error);
// The technical line under it: domain + " " + code + ": " + description.
std::string downloadErrorDetails(const Error& error);

class ModelDownloader : public QObject {
  Q_OBJECT
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(double overall READ overall NOTIFY overallChanged)
  Q_PROPERTY(QString currentFile READ currentFile NOTIFY currentFileChanged)
  Q_PROPERTY(QString speedText READ speedText NOTIFY speedTextChanged)
  Q_PROPERTY(qint64 doneBytes READ doneBytes NOTIFY doneBytesChanged)
  Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY totalBytesChanged)
  Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorTitleChanged)
  Q_PROPERTY(QString errorDetails READ errorDetails NOTIFY errorDetailsChanged)

 public:
  // `checking` exists only during construction.
  enum class State { checking, ready, needsDownload, downloading, paused, failed };
  Q_ENUM(State)

  // Starts in `checking` and runs check() at once, so it ends in ready, needsDownload or paused.
  explicit ModelDownloader(DownloadPlan plan = {}, QObject* parent = nullptr);
  // Cancels a running download and waits for its transfer thread to end.
  ~ModelDownloader() override;
  ModelDownloader(const ModelDownloader&) = delete;
  ModelDownloader& operator=(const ModelDownloader&) = delete;

  // What it works on: the file list, the folders and the base address.
  const DownloadPlan& plan() const { return plan_; }
  State state() const { return state_; }
  double overall() const { return overall_; }             // doneBytes / totalBytes, capped at 1; 0 when totalBytes is 0
  QString currentFile() const { return currentFile_; }    // relative path of the file being downloaded
  QString speedText() const { return speedText_; }        // such as "1.2 MB/s"; empty when not measured
  qint64 doneBytes() const { return doneBytes_; }         // bytes present over all files
  qint64 totalBytes() const { return totalBytes_; }       // expected bytes over all files
  QString errorTitle() const { return errorTitle_; }      // empty when there is no error
  QString errorDetails() const { return errorDetails_; }  // domain, code and description of the error

  // Per file, in the order of the plan's files: the expected size (the listed one, or the actual
  // size once complete on disk) and the bytes present (installed size, or bytes in the partial file).
  const std::vector<std::int64_t>& sizes() const { return sizes_; }
  const std::vector<std::int64_t>& progress() const { return progress_; }

  // Re-verifies the files on disk and sets ready, needsDownload (nothing present) or paused.
  // Does nothing while downloading; leaves the error slot alone.
  void check();
  // Begins or resumes the download (clears the error slot). Does nothing while downloading.
  void start();
  // The "Cancel" button: cancels the running download, which winds down to `paused` (the state
  // changes when the current transfer has ended, not during this call). Nothing when none runs.
  void cancel();
  // Throws away all partial files and whatever stands in the way of installing a model file (a
  // folder where the file belongs, a file where one of its folders belongs; only inside the models
  // folder, never through a link) and downloads again; installed files are kept.
  void retryFromScratch();
  // Deletes all model files and partial files and downloads everything again.
  void reinstall();

 signals:
  void stateChanged(wendra::ModelDownloader::State state);
  void overallChanged(double overall);
  void currentFileChanged(const QString& currentFile);
  void speedTextChanged(const QString& speedText);
  void doneBytesChanged(qint64 doneBytes);
  void totalBytesChanged(qint64 totalBytes);
  void errorTitleChanged(const QString& errorTitle);
  void errorDetailsChanged(const QString& errorDetails);

 private:
  // The handle of one download task. Touched on the UI thread only.
  struct Task {
    bool cancelled = false;
    std::unique_ptr<FileFetcher> fetcher;  // the transfer being awaited, if any
  };

  // The download task's body. Holds the downloader weakly and stops touching it once it is gone
  // or has moved on to a newer task.
  static QCoro::Task<> runDownloads(QPointer<ModelDownloader> self, std::shared_ptr<Task> task);
  // Accepts and installs file `index` after its transfer ended with `total` (see the .cpp).
  void install(std::size_t index, std::int64_t total);
  // Throws the "POSIX" error that names what stands in the way of installing file `index`, if
  // anything does (findInstallObstruction); its bytes then count as none.
  void checkInstallPlace(std::size_t index);
  // Throws away file `index`'s partial file (it arrived with the wrong size) and throws badSize.
  [[noreturn]] void reject(std::size_t index, std::int64_t found, std::int64_t expected);
  // Ends the running task's transfer: cancels it and waits for the transfer thread.
  void stopTask();
  // Takes the models folder's lock unless it is held already; when another process has it (or it
  // cannot be made), says so in the error slot, ends `failed` and returns false.
  bool lockFolder();
  void refreshProgressFromDisk();
  void publishProgress();
  void setProgress(std::size_t index, std::int64_t bytes);
  void finishWithError(const Error& error, bool cancelled);
  void describe(const Error& error);
  std::string installedPath(const ModelFile& file) const;
  std::string partPath(const ModelFile& file) const;
  std::vector<std::int64_t> listedSizes() const;

  void setState(State value);
  void setOverall(double value);
  void setCurrentFile(const QString& value);
  void setSpeedText(const QString& value);
  void setDoneBytes(qint64 value);
  void setTotalBytes(qint64 value);
  void setErrorTitle(const QString& value);
  void setErrorDetails(const QString& value);

  const DownloadPlan plan_;
  State state_ = State::checking;
  double overall_ = 0;
  QString currentFile_;
  QString speedText_;
  qint64 doneBytes_ = 0;
  qint64 totalBytes_ = 0;
  QString errorTitle_;
  QString errorDetails_;
  std::vector<std::int64_t> sizes_;
  std::vector<std::int64_t> progress_;
  std::shared_ptr<Task> task_;
  FileLock folderLock_;  // held while a download (or a deletion before one) works on the folders
  std::chrono::steady_clock::time_point lastTick_;
  std::int64_t lastTickBytes_ = 0;
};

}  // namespace wendra
