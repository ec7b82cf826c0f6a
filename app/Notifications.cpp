#include "app/Notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

bool SendDesktopNotification(const QString &title, const QString &body, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(Service).value())
        return false;
    QDBusInterface notifications(Service, Path, Service, bus);
    if (!notifications.isValid())
        return false;

    // Caller names and ratings come from outside: never let them act as markup.
    const QDBusReply<QStringList> caps = notifications.call(QStringLiteral("GetCapabilities"));
    const bool markup = caps.isValid() && caps.value().contains(QStringLiteral("body-markup"));
    const QString text = markup ? body.toHtmlEscaped() : body;

    const QDBusReply<uint> id = notifications.call(
        QStringLiteral("Notify"), QStringLiteral("Lumora"), uint(0), QStringLiteral("lumora"),
        title, text, QStringList(), QVariantMap(), timeoutMs);
    return id.isValid();
}
