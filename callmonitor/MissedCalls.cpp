#include "callmonitor/MissedCalls.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "support/Xml.h"

#include <QFile>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 KeepLiveSecs = 3 * 24 * 3600;
constexpr qsizetype MaxLive = 500;
constexpr qint64 SameCallSecs = 120;

QDateTime fromSecs(const QByteArray &text) {
    bool ok = false;
    const qint64 secs = text.trimmed().toLongLong(&ok);
    return ok ? QDateTime::fromSecsSinceEpoch(secs) : QDateTime();
}

} // namespace

QDateTime ReadRouterDate(QStringView text) {
    const QString t = text.trimmed().toString();
    for (const char *format : {"dd.MM.yy HH:mm:ss", "dd.MM.yy HH:mm"}) {
        // Two-digit years are of this century (Qt would read them as 19xx).
        QDateTime d = QDateTime::fromString(t, QLatin1String(format));
        if (d.isValid()) {
            if (d.date().year() < 2000)
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}

QList<RouterCall> ReadRouterCallList(const QByteArray &xml) {
    pugi::xml_document doc;
    const pugi::xml_node root = ParseSingleRoot(doc, xml, QStringLiteral("Anrufliste des Routers"));
    if (std::strcmp(root.name(), "root") != 0)
        throw EXmlError(QStringLiteral("Anrufliste des Routers ist keine Anrufliste (Wurzel %1)")
                            .arg(QString::fromUtf8(root.name())));
    QList<RouterCall> calls;
    for (pugi::xml_node c : root.children("Call")) {
        RouterCall call;
        call.type = QString::fromUtf8(c.child("Type").text().get()).trimmed().toInt();
        call.caller = platform::PlainLine(c.child("Caller").text().get());
        call.called = platform::PlainLine(c.child("Called").text().get());
        call.name = platform::PlainLine(c.child("Name").text().get());
        call.date = platform::PlainLine(c.child("Date").text().get());
        call.when = ReadRouterDate(call.date);
        calls.append(std::move(call));
    }
    return calls;
}

MissedCallsState MissedCallsState::Load(const QString &path) {
    MissedCallsState state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return state;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const qsizetype eq = raw.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = raw.left(eq).trimmed();
        const QByteArray value = raw.mid(eq + 1).trimmed();
        if (key == "running") {
            state.lastRunning = fromSecs(value);
        } else if (key == "unchecked") {
            state.uncheckedSince = fromSecs(value);
        } else if (key == "live") {
            const qsizetype semi = value.indexOf(';');
            const QDateTime when = fromSecs(value.left(semi));
            if (semi > 0 && when.isValid())
                state.live.append({when, platform::PlainLine(value.mid(semi + 1).constData())});
        }
    }
    return state;
}

void MissedCallsState::Save(const QString &path) const {
    QByteArray text = "# lumora: Zeitpunkt des letzten Laufs und zuletzt gesehene Anrufe\n";
    if (lastRunning.isValid())
        text += "running=" + QByteArray::number(lastRunning.toSecsSinceEpoch()) + '\n';
    if (uncheckedSince.isValid())
        text += "unchecked=" + QByteArray::number(uncheckedSince.toSecsSinceEpoch()) + '\n';
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - KeepLiveSecs;
    for (const LiveCall &call : live)
        if (call.when.toSecsSinceEpoch() >= oldest)
            text += "live=" + QByteArray::number(call.when.toSecsSinceEpoch()) + ';' +
                    call.number.toUtf8() + '\n';
    platform::ReplaceFile(path, text);
}

void MissedCallsState::AddLive(const QDateTime &when, const QString &number) {
    if (!when.isValid())
        return;
    QString clean = number;
    for (QChar &c : clean)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    live.append({when, clean.trimmed()});
    if (live.size() > MaxLive)
        live.remove(0, live.size() - MaxLive);
}

QList<RouterCall> SelectMissedCalls(const QList<RouterCall> &calls, const QDateTime &since,
                                    const QList<LiveCall> &live,
                                    const NumberNormalizer &normalizer) {
    // The list has minutes only: a call in the minute of `since` counts.
    const qint64 from = since.toSecsSinceEpoch() - since.time().second();
    QList<RouterCall> missed;
    for (const RouterCall &call : calls) {
        if (call.type != RouterCall::Missed || !call.when.isValid() ||
            call.when.toSecsSinceEpoch() < from)
            continue;
        const QString number = normalizer.Normal(call.caller);
        const bool seen = std::any_of(live.begin(), live.end(), [&](const LiveCall &l) {
            return std::abs(l.when.secsTo(call.when)) <= SameCallSecs &&
                   normalizer.Normal(l.number) == number;
        });
        if (!seen)
            missed.append(call);
    }
    std::stable_sort(missed.begin(), missed.end(),
                     [](const RouterCall &a, const RouterCall &b) { return a.when < b.when; });
    return missed;
}

QString MissedCallNumber(const RouterCall &call) {
    return call.caller.isEmpty() ? QStringLiteral("Unbekannt") : call.caller;
}

QString MissedCallEntry(const RouterCall &call, const QString &name) {
    QString entry = QStringLiteral("Verpasst: %1 %2").arg(call.date, MissedCallNumber(call));
    if (!name.isEmpty())
        entry += u' ' + name;
    return entry;
}

MissedCallsBalloon MissedCallsBalloonOf(const QList<RouterCall> &missed, const QStringList &names) {
    MissedCallsBalloon balloon;
    balloon.title = QStringLiteral("%1 Anrufe in Abwesenheit").arg(missed.size());
    QStringList lines;
    for (qsizetype i = missed.size() - 1; i >= 0 && lines.size() < 3; --i) {
        const QString name = names.value(i);
        lines.append(name.isEmpty() ? MissedCallNumber(missed[i]) : name);
    }
    balloon.text = lines.join(QStringLiteral("\r\n"));
    return balloon;
}
