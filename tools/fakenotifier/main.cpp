// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// lumora-fake-notifier: a desktop's notification service as far as the program talks to it, on
// the session bus given by --bus (a private one a script started; never the desktop's own).
//
//   lumora-fake-notifier --bus ADDRESS [--invoke ACTION [--after MS]]
//
// It owns org.freedesktop.Notifications, answers GetCapabilities (actions, body),
// GetServerInformation, Notify (consecutive ids; a replaced notification keeps its id) and
// CloseNotification, and prints one line on stdout for each:
//
//   ready                                   once it owns the name
//   notification ID: SUMMARY | BODY [actions: KEY=LABEL, ...] [category: CATEGORY]
//   closed ID
//   invoked ID ACTION (LABEL)               the click it plays
//
// With --invoke it clicks ACTION on the first notification that offers it, as a person would:
// after MS milliseconds (default 1000) it emits ActionInvoked(ID, ACTION) and then closes that
// notification as dismissed. Line breaks in the texts are printed as " / ", other control
// characters as U+FFFD, so a caller's name cannot steer the terminal. Without a bus, or when the
// name is taken, it ends with exit code 2; otherwise it runs until it is ended.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <utility>

namespace fakenotifier {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
// NotificationClosed reasons of the protocol.
constexpr uint DismissedByUser = 2, ClosedByCall = 3;

void Print(const QString &line) {
    const QByteArray text = line.toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Outside text on one terminal line.
QString OneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" / "));
    text.replace(u'\n', QLatin1String(" / "));
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    return text;
}

} // namespace

class TNotifier : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    TNotifier(QDBusConnection bus, QString invoke, int afterMs)
        : FBus(std::move(bus)), FInvoke(std::move(invoke)), FAfterMs(afterMs) {}

    bool Register() {
        return FBus.registerService(Service) &&
               FBus.registerObject(
                   Path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
        vendor = QStringLiteral("Lumora developers");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("lumora-fake-notifier");
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeoutMs) {
        Q_UNUSED(appName)
        Q_UNUSED(appIcon)
        Q_UNUSED(timeoutMs)
        const uint id = replacesId != 0 ? replacesId : ++FLastId;
        QString line =
            QStringLiteral("notification %1: %2 | %3").arg(id).arg(OneLine(summary), OneLine(body));
        // The actions come as pairs: key, label.
        QStringList shown;
        QString label;
        for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
            shown << OneLine(actions[i]) + u'=' + OneLine(actions[i + 1]);
            if (actions[i] == FInvoke && label.isEmpty())
                label = actions[i + 1];
        }
        if (!shown.isEmpty())
            line += QStringLiteral(" [actions: %1]").arg(shown.join(QStringLiteral(", ")));
        const QString category = hints.value(QStringLiteral("category")).toString();
        if (!category.isEmpty())
            line += QStringLiteral(" [category: %1]").arg(OneLine(category));
        Print(line);
        if (!label.isEmpty() && !FInvoked) {
            FInvoked = true; // one click for the whole run
            QTimer::singleShot(FAfterMs, this, [this, id, label] { Click(id, label); });
        }
        return id;
    }

    void CloseNotification(uint id) {
        Print(QStringLiteral("closed %1").arg(id));
        emit NotificationClosed(id, ClosedByCall);
    }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    void Click(uint id, const QString &label) {
        Print(QStringLiteral("invoked %1 %2 (%3)").arg(id).arg(OneLine(FInvoke), OneLine(label)));
        emit ActionInvoked(id, FInvoke);
        // As a desktop does once an action was chosen.
        emit NotificationClosed(id, DismissedByUser);
    }

    QDBusConnection FBus;
    QString FInvoke;
    int FAfterMs;
    uint FLastId = 0;
    bool FInvoked = false;
};

} // namespace fakenotifier

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-fake-notifier"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A desktop notification service on a private session bus."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("bus"), QStringLiteral("The address of the private session bus."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("invoke"),
         QStringLiteral("Click this action on the first notification that offers it."),
         QStringLiteral("ACTION")},
        {QStringLiteral("after"), QStringLiteral("The pause before the click (default 1000)."),
         QStringLiteral("MS"), QStringLiteral("1000")},
    });
    parser.process(app);
    bool numeric = false;
    const int afterMs = parser.value(QStringLiteral("after")).toInt(&numeric);
    if (!numeric || afterMs < 0) {
        std::fprintf(stderr, "lumora-fake-notifier: --after takes milliseconds\n");
        return 2;
    }
    const QString address = parser.value(QStringLiteral("bus"));
    if (address.isEmpty()) {
        std::fprintf(stderr, "lumora-fake-notifier: --bus names no private bus\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("notifier"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "lumora-fake-notifier: no bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    fakenotifier::TNotifier notifier(bus, parser.value(QStringLiteral("invoke")), afterMs);
    if (!notifier.Register()) {
        std::fprintf(stderr, "lumora-fake-notifier: %s not taken: %s\n",
                     qPrintable(fakenotifier::Service), qPrintable(bus.lastError().message()));
        return 2;
    }
    fakenotifier::Print(QStringLiteral("ready"));
    return app.exec();
}

#include "main.moc"
