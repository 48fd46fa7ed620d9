/*
 * Guards the data folder with a file lock and names it by its identity. claim creates the folder,
 * then tries the lock file inside it: busy means another process holds it, while a failure to
 * create the folder or an Error from the lock leaves the process unguarded with the reason in
 * problem_. key hashes the folder's device and inode with SHA-256 and keeps the first 16 hex
 * digits.
 */
#include "ui/single_instance.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "core/error.h"

namespace wendra::ui {

namespace {

constexpr const char* kLockFileName = ".wendra-tts.lock";

// The data folder's identity: the same for every path that reaches it.
QByteArray folderIdentity(const QString& folder) {
  struct stat info {};
  // When stat fails, the encoded path itself is hashed, so key() still gives a value.
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return QFile::encodeName(folder);
  return QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
         QByteArray::number(static_cast<qulonglong>(info.st_ino));
}

}  // namespace

SingleInstance::SingleInstance(QString applicationDir) : applicationDir_(QDir::cleanPath(std::move(applicationDir))) {}

SingleInstance::Claim SingleInstance::claim() {
  if (!QDir().mkpath(applicationDir_)) {
    problem_ = QStringLiteral("the data folder \"%1\" cannot be created").arg(applicationDir_);
    return Claim::unguarded;
  }
  try {
    if (lock_.tryLock(QDir(applicationDir_).filePath(kLockFileName).toStdString()) == FileLock::Attempt::busy) {
      return Claim::secondary;
    }
  } catch (const Error& error) {
    problem_ = QString::fromStdString(error.description());
    return Claim::unguarded;
  }
  return Claim::primary;
}

QString SingleInstance::key() const {
  return QString::fromLatin1(
      QCryptographicHash::hash(folderIdentity(applicationDir_), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace wendra::ui
