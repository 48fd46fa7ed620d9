#include "download/model_downloader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <numeric>
#include <optional>
#include <utility>

#include <QMetaObject>
#include <qcoro/qcorofuture.h>

#include "download/byte_format.h"
#include "download/fetch_error.h"
#include "download/file_move.h"
#include "download/install_obstruction.h"

namespace wendra {

namespace {

// CURLcodes that mean the machine has no usable connection to the server, so the user should
// reconnect and resume: couldn't resolve proxy (5) or host (6), couldn't connect (7), HTTP/2
// framing error (16) and stream error (92) (how a dropped connection looks over https), partial
// file (18, the connection broke mid-body), timed out (28, the idle and the total timeout),
// connection reset during the TLS handshake (35), got nothing (52), send error (55), receive
// error (56).
constexpr std::array<long long, 11> kNetworkCurlCodes = {5, 6, 7, 16, 18, 28, 35, 52, 55, 56, 92};

constexpr long long kNoSpaceErrno = 28;  // ENOSPC

// Seconds between two samples of the transfer speed.
constexpr double kSpeedSampleSeconds = 0.7;

void createDirectories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw posixError(error.value(), dir.string());
}

void removeTree(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Removes what stands in the way of installing any of `files`, as far as it lies inside the
// models folder; what cannot be removed is named by the download that follows.
void clearInstallObstructions(const std::string& modelsDir, const std::vector<ModelFile>& files) {
  for (const ModelFile& file : files) {
    // Each removal takes one thing away for good, so this ends.
    while (const auto obstruction = findInstallObstruction(modelsDir, file)) {
      if (!removeInstallObstruction(*obstruction)) break;
    }
  }
}

}  // namespace

std::string downloadErrorTitle(const Error& error) {
  if (error.domain() == "CURL" &&
      std::find(kNetworkCurlCodes.begin(), kNetworkCurlCodes.end(), error.code()) != kNetworkCurlCodes.end()) {
    return kNetworkErrorTitle;
  }
  if (error.domain() == "POSIX" && error.code() == kNoSpaceErrno) return kDiskFullErrorTitle;
  return kDownloadFailedErrorTitle;
}

std::string downloadLockPath(const std::string& modelsDir) {
  std::filesystem::path folder = std::filesystem::path(modelsDir).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "…/Models/"
  return (folder.parent_path() / ("." + folder.filename().string() + ".download.lock")).string();
}

std::string downloadErrorDetails(const Error& error) {
  return error.domain() + " " + std::to_string(error.code()) + ": " + error.description();
}

ModelDownloader::ModelDownloader(DownloadPlan plan, QObject* parent)
    : QObject(parent),
      plan_(std::move(plan)),
      sizes_(listedSizes()),
      progress_(plan_.files.size(), 0),
      lastTick_(plan_.now()) {
  check();
}

ModelDownloader::~ModelDownloader() { stopTask(); }

void ModelDownloader::check() {
  if (state_ == State::downloading) return;
  sizes_ = listedSizes();
  refreshProgressFromDisk();
  for (const ModelFile& file : plan_.files) {
    if (!ModelStore::isComplete(file, ModelStore::fileSize(installedPath(file)))) {
      setState(doneBytes_ <= 0 ? State::needsDownload : State::paused);
      return;
    }
  }
  setState(State::ready);
}

void ModelDownloader::start() {
  if (state_ == State::downloading) return;
  if (!lockFolder()) return;
  setErrorTitle({});
  setErrorDetails({});
  setSpeedText({});
  setState(State::downloading);
  refreshProgressFromDisk();
  lastTick_ = plan_.now();
  lastTickBytes_ = doneBytes_;
  task_ = std::make_shared<Task>();
  // The coroutine runs at once up to its first transfer and then continues from the event loop;
  // its frame owns itself, so the returned handle is not kept.
  runDownloads(QPointer<ModelDownloader>(this), task_);
}

void ModelDownloader::cancel() {
  if (!task_) return;
  task_->cancelled = true;
  if (task_->fetcher) task_->fetcher->cancel();
}

void ModelDownloader::stopTask() {
  cancel();
  // Destroying the fetcher waits for its transfer thread, so the old transfer can no longer write
  // a partial file or post a report once this returns.
  if (task_) task_->fetcher.reset();
}

bool ModelDownloader::lockFolder() {
  if (folderLock_.held()) return true;
  const std::string path = downloadLockPath(plan_.modelsDir);
  try {
    createDirectories(std::filesystem::path(path).parent_path());
    if (folderLock_.tryLock(path) == FileLock::Attempt::acquired) return true;
    setErrorDetails(QStringLiteral("The lock file %1 is held by another process until its download ends.")
                        .arg(QString::fromStdString(path)));
    setErrorTitle(kDownloadBusyErrorTitle);
  } catch (const Error& error) {
    describe(error);
  }
  setSpeedText({});
  setState(State::failed);
  return false;
}

void ModelDownloader::retryFromScratch() {
  // A transfer still running would keep writing into a partial file that is about to be deleted
  // and fetched again by the new task.
  stopTask();
  if (!lockFolder()) return;
  removeTree(plan_.downloadsDir);
  // Something other than a file where a model file belongs (or other than a folder where one of
  // its folders belongs) fails every install alike; starting over means clearing it away.
  clearInstallObstructions(plan_.modelsDir, plan_.files);
  setState(State::needsDownload);
  start();
}

void ModelDownloader::reinstall() {
  stopTask();
  if (!lockFolder()) return;
  removeTree(plan_.modelsDir);
  removeTree(plan_.downloadsDir);
  setState(State::needsDownload);
  sizes_ = listedSizes();
  refreshProgressFromDisk();
  start();
}

QCoro::Task<> ModelDownloader::runDownloads(QPointer<ModelDownloader> self, std::shared_ptr<Task> task) {
  std::optional<Error> failure;
  bool cancellationError = false;
  try {
    const std::string base = checkedModelBaseURL(self->plan_.baseUrl);
    createDirectories(self->plan_.downloadsDir);
    for (std::size_t i = 0; i < self->plan_.files.size(); ++i) {
      const ModelFile file = self->plan_.files[i];
      if (ModelStore::isComplete(file, ModelStore::fileSize(self->installedPath(file)))) continue;
      if (task->cancelled) throw CancellationError();
      self->setCurrentFile(QString::fromStdString(file.path));
      // Fetching a file that cannot be put in place would only fail at the end, every time.
      self->checkInstallPlace(i);
      // The whole file may be waiting already (the process died between the last write and the
      // install); asking for the bytes after its end would only get a 416 and throw it away.
      if (file.exact && ModelStore::fileSize(self->partPath(file)) == file.size) {
        self->install(i, file.size);
        continue;
      }

      // Runs on the transfer thread. The downloader is alive here: it destroys (and so joins)
      // every fetcher it still holds before it dies, and Qt drops events posted to a dead receiver.
      ModelDownloader* receiver = self.data();
      std::weak_ptr<Task> weakTask = task;
      auto onProgress = [receiver, weakTask, i](std::int64_t bytes) {
        QMetaObject::invokeMethod(
            receiver,
            [receiver, weakTask, i, bytes] {
              // Reports of a superseded task, or arriving after the task ended, change nothing.
              if (receiver->task_ != weakTask.lock() || receiver->state_ != State::downloading) return;
              receiver->setProgress(i, bytes);
            },
            Qt::QueuedConnection);
      };
      task->fetcher = std::make_unique<FileFetcher>(base + file.path, self->partPath(file), std::move(onProgress),
                                                    self->plan_.timeouts, ModelStore::sizeLimit(file));
      std::int64_t total = 0;
      std::optional<FetchError> tooLarge;
      try {
        total = co_await task->fetcher->run();
      } catch (const FetchError& error) {
        if (error.kind() != FetchError::Case::badSize) throw;
        tooLarge = error;
      }
      if (!self || self->task_ != task) co_return;
      task->fetcher.reset();
      if (tooLarge) self->reject(i, tooLarge->found(), tooLarge->expected());
      self->install(i, total);
    }
    self->setSpeedText({});
    self->setCurrentFile({});
    self->folderLock_.release();
    self->setState(State::ready);
    co_return;
  } catch (const Error& error) {
    cancellationError = isCancellation(error);
    failure = error;
  } catch (const std::exception& error) {
    failure =
        Error("App.UnexpectedError", 1, error.what(), "UnexpectedError(" + quotedForRendering(error.what()) + ")");
  }
  if (!self || self->task_ != task) co_return;
  task->fetcher.reset();
  self->finishWithError(*failure, cancellationError || task->cancelled);
}

void ModelDownloader::install(std::size_t index, std::int64_t total) {
  const ModelFile& file = plan_.files[index];
  const std::string part = partPath(file);
  const std::int64_t got = ModelStore::fileSize(part);
  const std::int64_t want = file.exact ? file.size : (total > 0 ? total : got);
  // Acceptance takes exactly kInexactMinimumBytes, one byte less than completeness needs.
  const bool accepted =
      got == want && (total <= 0 || got == total) && (file.exact || got >= ModelStore::kInexactMinimumBytes);
  if (!accepted) reject(index, got, want);
  checkInstallPlace(index);
  const std::filesystem::path target = installedPath(file);
  createDirectories(target.parent_path());
  // Replaces an existing file in one step, so a reader never sees a half-written file.
  moveFileInto(part, target.string());
  sizes_[index] = got;
  progress_[index] = got;
  publishProgress();
}

void ModelDownloader::checkInstallPlace(std::size_t index) {
  const std::optional<InstallObstruction> obstruction = findInstallObstruction(plan_.modelsDir, plan_.files[index]);
  if (!obstruction) return;
  progress_[index] = 0;
  publishProgress();
  throw installObstructionError(*obstruction);
}

void ModelDownloader::reject(std::size_t index, std::int64_t found, std::int64_t expected) {
  const ModelFile& file = plan_.files[index];
  std::error_code ignored;
  std::filesystem::remove(partPath(file), ignored);
  progress_[index] = 0;
  publishProgress();
  throw FetchError::badSize(file.path, found, expected);
}

void ModelDownloader::finishWithError(const Error& error, bool cancelled) {
  folderLock_.release();
  setSpeedText({});
  if (cancelled) {
    setState(State::paused);
    return;
  }
  describe(error);
  setState(State::failed);
}

void ModelDownloader::describe(const Error& error) {
  setErrorDetails(QString::fromStdString(downloadErrorDetails(error)));
  setErrorTitle(QString::fromStdString(downloadErrorTitle(error)));
}

void ModelDownloader::refreshProgressFromDisk() {
  for (std::size_t i = 0; i < plan_.files.size(); ++i) {
    const ModelFile& file = plan_.files[i];
    const std::int64_t installed = ModelStore::fileSize(installedPath(file));
    if (ModelStore::isComplete(file, installed)) {
      progress_[i] = installed;
      sizes_[i] = installed;
    } else {
      progress_[i] = std::min(sizes_[i], ModelStore::fileSize(partPath(file)));
    }
  }
  publishProgress();
}

void ModelDownloader::publishProgress() {
  const std::int64_t total = std::accumulate(sizes_.begin(), sizes_.end(), std::int64_t{0});
  const std::int64_t done = std::accumulate(progress_.begin(), progress_.end(), std::int64_t{0});
  setTotalBytes(total);
  setDoneBytes(done);
  setOverall(total > 0 ? std::min(static_cast<double>(done) / static_cast<double>(total), 1.0) : 0.0);
}

void ModelDownloader::setProgress(std::size_t index, std::int64_t bytes) {
  if (progress_[index] >= bytes) return;
  progress_[index] = bytes;
  publishProgress();
  const auto now = plan_.now();
  const double seconds = std::chrono::duration<double>(now - lastTick_).count();
  if (seconds < kSpeedSampleSeconds) return;
  const double rate = std::max(static_cast<double>(doneBytes_ - lastTickBytes_) / seconds, 0.0);
  setSpeedText(QString::fromStdString(formatByteCount(static_cast<std::int64_t>(rate)) + "/s"));
  lastTick_ = now;
  lastTickBytes_ = doneBytes_;
}

std::string ModelDownloader::installedPath(const ModelFile& file) const { return plan_.modelsDir + "/" + file.path; }

std::string ModelDownloader::partPath(const ModelFile& file) const {
  return ModelStore::partPathIn(plan_.downloadsDir, file);
}

std::vector<std::int64_t> ModelDownloader::listedSizes() const {
  std::vector<std::int64_t> sizes;
  sizes.reserve(plan_.files.size());
  for (const ModelFile& file : plan_.files) sizes.push_back(file.size);
  return sizes;
}

void ModelDownloader::setState(State value) {
  if (state_ == value) return;
  state_ = value;
  emit stateChanged(value);
}

void ModelDownloader::setOverall(double value) {
  if (overall_ == value) return;
  overall_ = value;
  emit overallChanged(value);
}

void ModelDownloader::setCurrentFile(const QString& value) {
  if (currentFile_ == value) return;
  currentFile_ = value;
  emit currentFileChanged(value);
}

void ModelDownloader::setSpeedText(const QString& value) {
  if (speedText_ == value) return;
  speedText_ = value;
  emit speedTextChanged(value);
}

void ModelDownloader::setDoneBytes(qint64 value) {
  if (doneBytes_ == value) return;
  doneBytes_ = value;
  emit doneBytesChanged(value);
}

void ModelDownloader::setTotalBytes(qint64 value) {
  if (totalBytes_ == value) return;
  totalBytes_ = value;
  emit totalBytesChanged(value);
}

void ModelDownloader::setErrorTitle(const QString& value) {
  if (errorTitle_ == value) return;
  errorTitle_ = value;
  emit errorTitleChanged(value);
}

void ModelDownloader::setErrorDetails(const QString& value) {
  if (errorDetails_ == value) return;
  errorDetails_ = value;
  emit errorDetailsChanged(value);
}

}  // namespace wendra
