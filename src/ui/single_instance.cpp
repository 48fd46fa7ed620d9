#include "ui/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include "synthesis/error.h"

namespace wendra::ui {

namespace {

constexpr QByteArrayView kRaiseMessage = "raise\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kStartingInstanceWaitMs = 3000;
constexpr const char* kLockFileName = ".wendra-tts.lock";

// The user's cache folder: $XDG_CACHE_HOME when absolute (the XDG rules ignore a relative one),
// else ~/.cache.
QString cacheHome() {
  const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
  if (QDir::isAbsolutePath(configured)) return configured;
  return QDir::homePath() + QStringLiteral("/.cache");
}

QString fallbackRuntimeDir() { return QDir::cleanPath(cacheHome() + QStringLiteral("/wendra-tts")); }

// Makes the fallback folder (0700) where it is missing and closes it to others when it is ours.
bool prepareFallbackRuntimeDir(const QString& folder, QString* why) {
  QDir().mkpath(QFileInfo(folder).path());
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    *why = QString::fromStdString(posixError(errno, path.toStdString()).description());
    return false;
  }
  struct stat info {};
  if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0) {
    ::chmod(path.constData(), 0700);
  }
  return isPrivateFolder(folder, why);
}

// The data folder's identity: the same for every path that reaches it.
QByteArray folderIdentity(const QString& folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return QFile::encodeName(folder);
  return QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
         QByteArray::number(static_cast<qulonglong>(info.st_ino));
}

}  // namespace

bool isPrivateFolder(const QString& folder, QString* why) {
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    *why = QStringLiteral("\"%1\" is not an absolute path").arg(folder);
    return false;
  }
  struct stat info {};
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) {
    *why = QString::fromStdString(posixError(errno, folder.toStdString()).description());
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *why = QStringLiteral("\"%1\" is not a folder").arg(folder);
    return false;
  }
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    *why = QStringLiteral("\"%1\" is open to other users").arg(folder);
    return false;
  }
  return true;
}

SingleInstance::SingleInstance(QString applicationDir, QObject* parent)
    : QObject(parent), applicationDir_(QDir::cleanPath(std::move(applicationDir))) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (peer->readAll().startsWith(kRaiseMessage.data())) emit raiseRequested();
        peer->disconnectFromServer();
      });
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
  });
}

SingleInstance::Claim SingleInstance::claim() {
  if (!QDir().mkpath(applicationDir_)) {
    problem_ = QStringLiteral("the data folder \"%1\" cannot be created").arg(applicationDir_);
    return Claim::unguarded;
  }
  try {
    if (lock_.tryLock(QDir(applicationDir_).filePath(kLockFileName).toStdString()) == FileLock::Attempt::busy) {
      findSocketCandidates();
      return Claim::secondary;
    }
  } catch (const Error& error) {
    problem_ = QString::fromStdString(error.description());
    return Claim::unguarded;
  }

  findSocketCandidates();
  QString listenProblem =
      socketCandidates_.isEmpty() ? QStringLiteral("no private folder has room for a socket address") : QString();
  for (const QString& path : socketCandidates_) {
    QString why;
    const QString folder = QFileInfo(path).path();
    if (!isPrivateFolder(folder, &why) &&
        !(folder == fallbackRuntimeDir() && prepareFallbackRuntimeDir(folder, &why))) {
      listenProblem = why;
      continue;
    }
    // The lock is ours, so a socket file left here belongs to a process that is gone.
    QLocalServer::removeServer(path);
    if (server_.listen(path)) return Claim::primary;
    listenProblem = QStringLiteral("cannot listen on \"%1\": %2").arg(path, server_.errorString());
  }
  problem_ = QStringLiteral("a second start cannot bring this window forward (%1)").arg(listenProblem);
  return Claim::primary;
}

void SingleInstance::findSocketCandidates() {
  // A hash of the folder's identity, not of its spelling: every path to the folder meets here.
  const QString tag = QString::fromLatin1(
      QCryptographicHash::hash(folderIdentity(applicationDir_), QCryptographicHash::Sha256).toHex().left(12));
  QStringList folders;
  QString ignored;
  const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (isPrivateFolder(runtimeDir, &ignored)) folders.push_back(QDir::cleanPath(runtimeDir));
  folders.push_back(fallbackRuntimeDir());
  socketCandidates_.clear();
  for (const QString& folder : folders) {
    // A long folder leaves no room for the descriptive name; the bare hash may still fit.
    for (const QString& name : {QStringLiteral("wendra-tts-%1.socket").arg(tag), tag}) {
      const QString path = folder + u'/' + name;
      if (QFile::encodeName(path).size() <= kMaxSocketPathBytes) socketCandidates_.push_back(path);
    }
  }
}

bool SingleInstance::raiseRunningInstance() {
  // The running instance may have taken the lock a moment ago and not be listening yet.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kStartingInstanceWaitMs) {
    for (const QString& path : socketCandidates_) {
      // Never talk to a socket in a folder that someone else controls.
      QString why;
      if (!isPrivateFolder(QFileInfo(path).path(), &why)) continue;
      QLocalSocket socket;
      socket.connectToServer(path);
      if (!socket.waitForConnected(kConnectTimeoutMs)) continue;
      socket.write(kRaiseMessage.data(), kRaiseMessage.size());
      const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
      socket.waitForDisconnected(kConnectTimeoutMs);
      return sent;
    }
    QThread::msleep(100);
  }
  return false;
}

}  // namespace wendra::ui
