// The desktop's dark style through the settings portal: a stand-in portal on a private session bus
// answers Read and sends SettingChanged as xdg-desktop-portal does; the application palette follows.

#include "ui/desktop_appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include "support/session_bus.h"
#include "ui/look.h"
#include "window_fixture.h"

namespace wendra::ui {
namespace {

// org.freedesktop.portal.Settings as far as the app uses it.
class StandInPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit StandInPortal(uint colorScheme) : colorScheme_(colorScheme) {}
  uint colorScheme_;

 public slots:
  // As the portal does: the value wrapped in one variant more than the signal's.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
    return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme_)));
  }
};

bool isDark() { return QApplication::palette().color(QPalette::Window) == darkPalette().color(QPalette::Window); }

void sendSettingChanged(QDBusConnection& bus, const QString& group, const QString& key, uint value) {
  QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                   "SettingChanged");
  signal << group << key << QVariant::fromValue(QDBusVariant(value));
  bus.send(signal);
}

class DesktopAppearanceTest : public testing::Test {
 protected:
  void SetUp() override {
    test::widgetApplication();
    original_ = QApplication::palette();
    QApplication::setPalette(lightPalette());
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps.sh installs it)";
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus("app");
    QDBusConnection::disconnectFromBus("portal");
    QApplication::setPalette(original_);
  }
  QDBusConnection connect(const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name);
  }
  // The portal's connection, with the stand-in registered under the portal's name.
  QDBusConnection startPortal(StandInPortal& portal) {
    QDBusConnection bus = connect("portal");
    EXPECT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
    return bus;
  }

  test::SessionBus bus_;
  QPalette original_;
};

TEST_F(DesktopAppearanceTest, DarkAtStartAndFollowingChanges) {
  StandInPortal portal(1);
  QDBusConnection portalBus = startPortal(portal);
  DesktopAppearance appearance(connect("app"));
  ASSERT_TRUE(test::waitUntil([&] { return appearance.prefersDark(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(isDark());

  // Another setting changing leaves it; "prefer light" and "no preference" are light.
  sendSettingChanged(portalBus, "org.freedesktop.appearance", "accent-color", 0);
  for (uint light : {2u, 0u}) {
    sendSettingChanged(portalBus, "org.freedesktop.appearance", "color-scheme", light);
    ASSERT_TRUE(test::waitUntil([&] { return !appearance.prefersDark(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(isDark());
    sendSettingChanged(portalBus, "org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.prefersDark(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(isDark());
  }
}

TEST_F(DesktopAppearanceTest, WithoutAPortalNothingChanges) {
  QDBusConnection app = connect("app");
  DesktopAppearance appearance(app);
  // A round trip on the same connection: once it returns, the app's question has had its answer.
  EXPECT_FALSE(app.interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value());
  test::settle();
  EXPECT_FALSE(appearance.prefersDark());
  EXPECT_FALSE(isDark());
}

}  // namespace
}  // namespace wendra::ui

#include "desktop_appearance_test.moc"
