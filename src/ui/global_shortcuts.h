#pragma once
// Desktop-wide shortcuts through the GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts,
// offered by KDE Plasma and by GNOME from 48): one session with two shortcuts, "Speak selection"
// and "Stop", whose keys the user picks in the desktop's dialog. Where the portal or the
// interface is missing, every call fails quietly and nothing else changes: the desktop's own
// key bindings running `wendra-tts --speak-selection` are the way there.
//
// Every call is asynchronous, so a slow or absent portal never holds up the window. Owned by
// main() beside the application; UI thread only.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace wendra::ui {

class GlobalShortcuts : public QObject {
  Q_OBJECT

 public:
  explicit GlobalShortcuts(QDBusConnection bus, QObject* parent = nullptr);

  // Registers the app with the portal, creates the session and binds the shortcuts.
  void start();
  // True once the portal has bound the shortcuts.
  bool isBound() const { return bound_; }

 signals:
  // A shortcut was pressed: `id` is "speak-selection" or "stop" (the action names of
  // org.freedesktop.Application).
  void activated(const QString& id);
  // The portal has bound the shortcuts (its answer to BindShortcuts).
  void bound();

 private slots:
  void onSessionCreated(uint response, const QVariantMap& results);
  void onShortcutsBound(uint response, const QVariantMap& results);
  void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

 private:
  // The path of the Request object the portal makes for a call with `token` (its documented rule),
  // subscribed to before the call so its Response cannot be missed.
  QString requestPath(const QString& token) const;
  void bindShortcuts();

  QDBusConnection bus_;
  QString session_;
  bool bound_ = false;
};

}  // namespace wendra::ui
