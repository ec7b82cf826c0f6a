// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Desktop.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QDBusArgument;

namespace app {

// The picture of a notification as the notification service takes it (the "image-data" hint):
// rows of RGBA bytes.
struct TNotificationImage {
    int width = 0;
    int height = 0;
    int row_stride = 0;
    bool has_alpha = true;
    int bits_per_sample = 8;
    int channels = 4;
    QByteArray data;

    static TNotificationImage FromImage(const QImage &image);
};
QDBusArgument &operator<<(QDBusArgument &arg, const TNotificationImage &image);
const QDBusArgument &operator>>(const QDBusArgument &arg, TNotificationImage &image);

// The arguments of one org.freedesktop.Notifications.Notify call for a plain-text title and
// text. The title is plain text by the protocol; the text is escaped when the service renders
// markup in the body, so outside text (a caller's name) never acts as markup. The "default"
// action, and after it the extras' actions, are offered only when the service supports actions;
// the extras' category goes along as the "category" hint; the picture as "image-data", so it
// shows without an installed icon theme entry.
QVariantList NotifyArguments(const QString &title, const QString &text, int timeoutMs,
                             const QStringList &capabilities, const QImage &image,
                             const platform::TBalloonExtras &extras = {});

// Desktop notifications through the session's notification service. A service that is not
// running yet is started by D-Bus activation. A click on one of our notifications (its
// "default" action) is reported by Clicked(); an action of its extras runs that action.
class TDesktopNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    enum class TOutcome {
        Shown,     // the service took it
        NoService, // the bus has no notification service at all (neither running nor startable)
        Failed,    // there is one, but it did not take the notification
    };

    explicit TDesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);

    // The picture every notification carries; a null image sends none.
    void SetImage(const QImage &image) { FImage = image; }
    // The longest wait for one call to the service, including its start by activation.
    void SetCallTimeoutMs(int ms) { FCallTimeoutMs = ms; }

    TOutcome Show(const QString &title, const QString &text, int timeoutMs,
                  const platform::TBalloonExtras &extras = {});

signals:
    void Clicked();

private slots:
    void OnActionInvoked(uint id, const QString &actionKey);

private:
    QDBusConnection FBus;
    QImage FImage;
    int FCallTimeoutMs = 5000;
    struct TSent {
        uint id;
        QList<platform::TBalloonAction> actions;
    };
    QList<TSent> FSent; // our latest notifications
};

} // namespace app

Q_DECLARE_METATYPE(app::TNotificationImage)
