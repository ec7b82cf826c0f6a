// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Notifications.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

#include <algorithm>
#include <functional>

namespace app {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString DefaultAction = QStringLiteral("default");
} // namespace

TNotificationImage TNotificationImage::FromImage(const QImage &image) {
    // The protocol wants R, G, B, A bytes in that order, which is RGBA8888 in memory.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    TNotificationImage out;
    out.width = rgba.width();
    out.height = rgba.height();
    out.row_stride = int(rgba.bytesPerLine());
    out.data = QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    return out;
}

QDBusArgument &operator<<(QDBusArgument &arg, const TNotificationImage &image) {
    arg.beginStructure();
    arg << image.width << image.height << image.row_stride << image.has_alpha
        << image.bits_per_sample << image.channels << image.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, TNotificationImage &image) {
    arg.beginStructure();
    arg >> image.width >> image.height >> image.row_stride >> image.has_alpha >>
        image.bits_per_sample >> image.channels >> image.data;
    arg.endStructure();
    return arg;
}

QVariantList NotifyArguments(const QString &title, const QString &text, int timeoutMs,
                             const QStringList &capabilities, const QImage &image,
                             const platform::TBalloonExtras &extras) {
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    QStringList actions;
    if (capabilities.contains(QStringLiteral("actions"))) {
        actions << DefaultAction << QStringLiteral("Anzeigen");
        for (const platform::TBalloonAction &action : extras.actions)
            actions << action.key << action.label;
    }
    QVariantMap hints;
    if (!extras.category.isEmpty())
        hints.insert(QStringLiteral("category"), extras.category);
    // The menu entry that install.sh puts in place; services use it to name and group us.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("lumora"));
    if (!image.isNull())
        hints.insert(QStringLiteral("image-data"),
                     QVariant::fromValue(TNotificationImage::FromImage(image)));
    return {QStringLiteral("Lumora"),
            uint(0),
            QStringLiteral("lumora"),
            title,
            markup ? text.toHtmlEscaped() : text,
            actions,
            hints,
            timeoutMs};
}

TDesktopNotifications::TDesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), FBus(bus) {
    qDBusRegisterMetaType<TNotificationImage>();
    // From any sender: the slot itself checks that it is the service. (Tying the connection to
    // the service's name loses the signal now and then when the bus has only just started the
    // service for us.)
    FBus.connect(QString(), Path, Service, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
}

TDesktopNotifications::TOutcome
TDesktopNotifications::Show(const QString &title, const QString &text, int timeoutMs,
                            const platform::TBalloonExtras &extras) {
    if (!FBus.isConnected())
        return TOutcome::NoService;

    // The first call starts a service that is only activatable; the bus answers "unknown" only
    // when there is none at all.
    const QDBusMessage caps = FBus.call(
        QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("GetCapabilities")),
        QDBus::Block, FCallTimeoutMs);
    if (caps.type() != QDBusMessage::ReplyMessage) {
        const QString error = caps.errorName();
        return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                   ? TOutcome::NoService
                   : TOutcome::Failed;
    }
    const QStringList capabilities =
        caps.arguments().isEmpty() ? QStringList() : caps.arguments().constFirst().toStringList();

    QDBusMessage notify =
        QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    notify.setArguments(NotifyArguments(title, text, timeoutMs, capabilities, FImage, extras));
    const QDBusMessage reply = FBus.call(notify, QDBus::Block, FCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return TOutcome::Failed;
    // A click names its notification by id. Ids stay past the notification's closing, which some
    // services report before the click itself; the last few are plenty.
    FSent.append({reply.arguments().constFirst().toUInt(), extras.actions});
    if (FSent.size() > 64)
        FSent.removeFirst();
    return TOutcome::Shown;
}

void TDesktopNotifications::OnActionInvoked(uint id, const QString &actionKey) {
    // The newest first: a service may hand out an id again after a restart.
    const auto sent =
        std::find_if(FSent.crbegin(), FSent.crend(), [id](const TSent &s) { return s.id == id; });
    if (sent == FSent.crend() || !calledFromDBus())
        return;
    std::function<void()> run;
    if (actionKey != DefaultAction) {
        for (const platform::TBalloonAction &action : sent->actions)
            if (action.key == actionKey)
                run = action.run;
        if (!run)
            return;
    }
    // Anyone on the bus may send this signal; only the notification service speaks for ours.
    const QString owner =
        FBus.interface() ? FBus.interface()->serviceOwner(Service).value() : QString();
    if (owner.isEmpty() || message().service() != owner)
        return;
    if (run)
        run();
    else
        emit Clicked();
}

} // namespace app
