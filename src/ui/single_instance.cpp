#include "ui/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>

namespace wendra::ui {

QString instanceLockPath(const QString& applicationDir) {
  // One instance per data folder: the demo data of `make run` and the user's own may coexist.
  const QByteArray folder = QDir::cleanPath(QDir(applicationDir).absolutePath()).toUtf8();
  const QString tag =
      QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(12));
  const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtimeDir.isEmpty() && QDir(runtimeDir).exists()) {
    return QDir(runtimeDir).filePath(QStringLiteral("wendra-tts-%1.lock").arg(tag));
  }
  return QDir(QDir::tempPath()).filePath(QStringLiteral("wendra-tts-%1-%2.lock").arg(getuid()).arg(tag));
}

SingleInstance::SingleInstance(QString lockPath) : lockPath_(std::move(lockPath)), lock_(lockPath_) {
  lock_.setStaleLockTime(0);  // only a lock whose process is gone is stale, however old it is
}

bool SingleInstance::claim() { return lock_.tryLock(0); }

}  // namespace wendra::ui
