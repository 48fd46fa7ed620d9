#include "ui/window_activation.h"

#include <QGuiApplication>
#include <QString>
#include <QtGui/qpa/qplatformnativeinterface.h>

namespace wendra::ui {

void useActivationToken(const QVariantMap& platformData) {
  // Qt's Wayland plugin activates a window with the token in this variable, and consumes it.
  const QString token = platformData.value(QStringLiteral("activation-token")).toString();
  if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());

  // Qt's X11 plugin reads DESKTOP_STARTUP_ID only at start; later ids go through this function of
  // its native interface, and the next window shown carries the id.
  const QString startupId = platformData.value(QStringLiteral("desktop-startup-id")).toString();
  if (startupId.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface()) {
    using SetStartupId = void (*)(const char*);
    if (auto function = native->nativeResourceFunctionForIntegration("setstartupid")) {
      // Through the generic function type, the one cast between function types that is defined.
      reinterpret_cast<SetStartupId>(reinterpret_cast<void (*)()>(function))(startupId.toUtf8().constData());
    }
  }
}

}  // namespace wendra::ui
