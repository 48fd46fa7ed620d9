/*
 * Talks to the desktop portal over D-Bus in a fixed chain. start registers the application id and
 * calls CreateSession; the Response slot for the session stores its handle and calls
 * BindShortcuts; that call's Response sets bound_ and emits bound. Each Response is caught by
 * subscribing to the Request path the portal will use for a known handle token. Activated signals
 * are filtered by session_ and by the two action ids before they are emitted again. PortalShortcut
 * and its streaming operators give Qt D-Bus the a(sa{sv}) type that BindShortcuts takes.
 */
#include "ui/global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>

#include "ui/instance_request.h"

namespace wendra::ui {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// Fixed tokens make each request path predictable from the bus's unique name alone, which lets
// requestPath subscribe before a call is sent.
constexpr const char* kSessionToken = "wendra_tts_shortcuts";
constexpr const char* kCreateToken = "wendra_tts_create";
constexpr const char* kBindToken = "wendra_tts_bind";

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

// Streams a structure of a string and an a{sv}; the order must match operator>> below.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

QDBusMessage portalCall(const char* interface, const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                        QString::fromLatin1(interface), QString::fromLatin1(method));
}

}  // namespace

}  // namespace wendra::ui

// Declaring the metatype lets QVariant::fromValue hold the list of shortcuts and lets the D-Bus
// registration below find the type.
Q_DECLARE_METATYPE(wendra::ui::PortalShortcut)

namespace wendra::ui {

GlobalShortcuts::GlobalShortcuts(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // Both the element and the list are registered, since the call sends the whole list.
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QString GlobalShortcuts::requestPath(const QString& token) const {
  QString sender = bus_.baseService().mid(1);  // ":1.42" becomes "1_42"
  sender.replace(u'.', u'_');
  // The path is the portal's request prefix, the sender with its colon dropped and its dots turned
  // into underscores, and then the token.
  return QStringLiteral("%1/request/%2/%3").arg(QString::fromLatin1(kPortalPath), sender, token);
}

void GlobalShortcuts::start() {
  // Without a bus nothing is sent and isBound stays false.
  if (!bus_.isConnected()) return;
  // A program outside a sandbox tells the portal its application id first (portals from 1.19;
  // older ones have no such interface, and take the id from elsewhere).
  QDBusMessage registration = portalCall("org.freedesktop.host.portal.Registry", "Register");
  registration << QStringLiteral("org.wendra_tts.WendraTTS") << QVariantMap();
  // Sent without waiting, and its reply is not read.
  bus_.asyncCall(registration);

  const QString create = QString::fromLatin1(kCreateToken);
  // The slot signature (uint, QVariantMap) matches the Request's Response signal, ua{sv}.
  bus_.connect(QString::fromLatin1(kPortalService), requestPath(create), QString::fromLatin1(kRequestInterface),
               QStringLiteral("Response"), this, SLOT(onSessionCreated(uint, QVariantMap)));
  QDBusMessage call = portalCall(kShortcutsInterface, "CreateSession");
  call << QVariantMap{{QStringLiteral("handle_token"), create},
                      {QStringLiteral("session_handle_token"), QString::fromLatin1(kSessionToken)}};
  // Messages on one connection arrive in order, so Register is handled first. An error (no
  // portal, no such interface) ends it here.
  bus_.asyncCall(call);
}

void GlobalShortcuts::onSessionCreated(uint response, const QVariantMap& results) {
  // A non-zero response means the request was cancelled or failed. A Response arriving after a
  // session exists is ignored, so the shortcuts are not bound twice.
  if (response != 0 || !session_.isEmpty()) return;
  // The documented type is a string; some portals send an object path.
  const QVariant handle = results.value(QStringLiteral("session_handle"));
  // The exact type is checked, so only a real object path takes the first branch; any other value
  // goes through toString.
  session_ = handle.canConvert<QDBusObjectPath>() && handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                 ? handle.value<QDBusObjectPath>().path()
                 : handle.toString();
  if (session_.isEmpty()) return;
  // Activated is subscribed on the portal's main path rather than per session, which is why
  // onActivated filters by session.
  bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
               QString::fromLatin1(kShortcutsInterface), QStringLiteral("Activated"), this,
               SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  bindShortcuts();
}

void GlobalShortcuts::bindShortcuts() {
  const QList<PortalShortcut> shortcuts{
      {QString::fromLatin1(kSpeakSelectionAction),
       {{QStringLiteral("description"), QStringLiteral("Speak selection")},
        {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+S")}}},
      {QString::fromLatin1(kStopAction),
       {{QStringLiteral("description"), QStringLiteral("Stop speaking")},
        {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+X")}}},
  };
  const QString bind = QString::fromLatin1(kBindToken);
  bus_.connect(QString::fromLatin1(kPortalService), requestPath(bind), QString::fromLatin1(kRequestInterface),
               QStringLiteral("Response"), this, SLOT(onShortcutsBound(uint, QVariantMap)));
  QDBusMessage call = portalCall(kShortcutsInterface, "BindShortcuts");
  // BindShortcuts takes the session as an object path, the shortcut list, a parent window string
  // (left empty here) and options holding the handle token.
  call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
       << QVariantMap{{QStringLiteral("handle_token"), bind}};
  bus_.asyncCall(call);
}

void GlobalShortcuts::onShortcutsBound(uint response, const QVariantMap&) {
  // bound_ keeps a repeated Response from emitting bound more than once.
  if (response != 0 || bound_) return;
  bound_ = true;
  emit bound();
}

void GlobalShortcuts::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&) {
  if (session.path() != session_) return;  // another application's session
  // Ids other than the two actions are ignored.
  if (id == QLatin1String(kSpeakSelectionAction) || id == QLatin1String(kStopAction)) emit activated(id);
}

}  // namespace wendra::ui
