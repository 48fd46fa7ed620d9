#include "ui/desktop_appearance.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "ui/look.h"

namespace wendra::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr uint kPreferDark = 1;

// Read() wraps the value in one variant more than the signal does; take off every layer.
QVariant unwrapped(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << kGroup << kKey;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (!reply.isError()) apply(reply.value().variant());  // no portal, or no such setting: as it is
    call->deleteLater();
  });
}

void DesktopAppearance::settingChanged(const QDBusMessage& change) {
  // (namespace, key, value); the message itself, since a slot typed (QString, QString, QDBusVariant)
  // is refused until QtDBus has registered its own types.
  const QList<QVariant> arguments = change.arguments();
  if (arguments.size() == 3 && arguments[0].toString() == kGroup && arguments[1].toString() == kKey) {
    apply(arguments[2]);
  }
}

void DesktopAppearance::apply(const QVariant& colorScheme) {
  const bool dark = unwrapped(colorScheme).toUInt() == kPreferDark;
  if (dark == prefersDark_) return;
  prefersDark_ = dark;
  // The look derives every colour of its own from the palette, so this is all it takes.
  QApplication::setPalette(dark ? darkPalette() : lightPalette());
  emit prefersDarkChanged(dark);
}

}  // namespace wendra::ui
