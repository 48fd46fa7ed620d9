#include "ui/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

namespace wendra::ui {

namespace {

constexpr QByteArrayView kRaiseMessage = "raise\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kStartingInstanceWaitMs = 3000;

}  // namespace

QString instanceSocketPath(const QString& applicationDir) {
  // One instance per data folder: the demo data of `make run` and the user's own may coexist.
  const QByteArray folder = QDir::cleanPath(QDir(applicationDir).absolutePath()).toUtf8();
  const QString tag =
      QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(12));
  const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtimeDir.isEmpty() && QDir(runtimeDir).exists()) {
    return QDir(runtimeDir).filePath(QStringLiteral("wendra-tts-%1.socket").arg(tag));
  }
  return QDir(QDir::tempPath()).filePath(QStringLiteral("wendra-tts-%1-%2.socket").arg(getuid()).arg(tag));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), lock_(socketPath_ + QStringLiteral(".lock")) {
  lock_.setStaleLockTime(0);  // only a lock whose process is gone is stale, however old it is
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

bool SingleInstance::claim() {
  if (!lock_.tryLock(0)) return false;
  // The lock is ours, so a socket file left here belongs to a process that is gone.
  QLocalServer::removeServer(socketPath_);
  return server_.listen(socketPath_);
}

bool SingleInstance::raiseRunningInstance() {
  // The running instance may have taken the lock a moment ago and not be listening yet.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kStartingInstanceWaitMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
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
