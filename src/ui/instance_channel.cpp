#include "ui/instance_channel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

namespace wendra::ui {

namespace {

// A slow instance (its window still being built) answers within this; a hung one does not.
constexpr int kCallTimeoutMs = 15'000;
constexpr int kPollIntervalMs = 50;

}  // namespace

QString instanceBusName(const QString& key) {
  // Bus name elements take letters, digits and "_" only, and no digit first.
  return QStringLiteral("org.wendra_tts.WendraTTS.Instance_") + key;
}

bool sendToRunningInstance(const InstanceRequest& request, const QString& busName, QString* error, int startLimitMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    *error = QStringLiteral("there is no session bus to reach it (%1)").arg(bus.lastError().message());
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  while (!bus.interface()->isServiceRegistered(busName).value()) {
    if (waited.elapsed() > startLimitMs) {
      *error = QStringLiteral("it does not answer on the session bus");
      return false;
    }
    QThread::msleep(kPollIntervalMs);
  }
  const QDBusMessage reply = bus.call(applicationCall(request, busName), QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    *error = QStringLiteral("it did not take the request: %1").arg(reply.errorMessage());
    return false;
  }
  return true;
}

}  // namespace wendra::ui
