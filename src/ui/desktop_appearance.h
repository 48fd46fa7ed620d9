#pragma once
// Follows the desktop's light or dark style: GNOME's "Dark style", Plasma's Breeze Dark and other
// desktops publish it through the settings portal (org.freedesktop.appearance, color-scheme:
// 1 = prefer dark, 2 = prefer light, 0 = no preference), which Qt 6.4 reads but does not apply.
// Asks the portal once at start (without blocking: the answer comes back on the event loop) and
// listens for changes; the application palette becomes the dark one while dark is preferred and
// the style's own light one otherwise. Without a portal nothing changes.
//
// Owned by main(); the bus connection is passed in (tests give a private bus). UI thread only.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace wendra::ui {

class DesktopAppearance : public QObject {
  Q_OBJECT

 public:
  explicit DesktopAppearance(QDBusConnection bus, QObject* parent = nullptr);

  // What the portal said last; false until it answered, and where it never does.
  bool prefersDark() const { return prefersDark_; }

 signals:
  void prefersDarkChanged(bool prefersDark);

 private slots:
  void settingChanged(const QDBusMessage& change);

 private:
  void apply(const QVariant& colorScheme);

  QDBusConnection bus_;
  bool prefersDark_ = false;
};

}  // namespace wendra::ui
