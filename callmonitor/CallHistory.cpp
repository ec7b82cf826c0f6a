// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/CallHistory.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <limits>

using namespace platform;

namespace callmonitor {

const QString CallHistoryFile = QStringLiteral("fritz_anrufliste.sqlite");

namespace {

// A call's texts are kept to this length: a line of the call monitor may be far longer.
constexpr qsizetype MaxTextChars = 256;
// How long a statement waits for another program's (the export's) lock.
constexpr int BusyTimeoutMs = 5000;

// Each step takes the schema from its index to the next version; new steps go at the end.
const QList<QStringList> &Migrations() {
    static const QList<QStringList> steps = {
        {QStringLiteral("CREATE TABLE calls (id INTEGER PRIMARY KEY, start INTEGER NOT NULL, "
                        "kind INTEGER NOT NULL, name TEXT NOT NULL, number TEXT NOT NULL, "
                        "own TEXT NOT NULL, duration INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX calls_by_start ON calls(start)")},
    };
    return steps;
}

// The kinds as the router's call list counts them.
int KindCode(TCallKind kind) {
    switch (kind) {
    case TCallKind::Incoming:
        return 1;
    case TCallKind::Missed:
        return 2;
    case TCallKind::Outgoing:
        return 3;
    }
    return 1;
}

// Seconds since 1970 as the local time of that moment. Asking the time zone rules for each of
// 100,000 calls costs more than reading them from the store; the offset from UTC changes at most
// once a day, so it is asked twice a day (at its start and its end) and, where both agree, used
// for every call of that day. The times carry that offset: the same moment, shown as local time.
class TLocalTimes {
public:
    QDateTime At(qint64 secs) {
        constexpr qint64 Day = 86400;
        const qint64 day = secs >= 0 ? secs / Day : -((-secs + Day - 1) / Day);
        if (day != FDay) {
            FDay = day;
            const int first = QDateTime::fromSecsSinceEpoch(day * Day).offsetFromUtc();
            const int last = QDateTime::fromSecsSinceEpoch(day * Day + Day - 1).offsetFromUtc();
            FSteady = first == last;
            FOffset = first;
        }
        if (!FSteady) // the day the clocks change
            return QDateTime::fromSecsSinceEpoch(secs);
        return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, FOffset);
    }

private:
    qint64 FDay = std::numeric_limits<qint64>::min();
    bool FSteady = false;
    int FOffset = 0;
};

TCallKind KindOf(int code) {
    return code == 2 ? TCallKind::Missed : code == 3 ? TCallKind::Outgoing : TCallKind::Incoming;
}

// SQLite's primary result codes that say the file is no sound database.
bool IsDamage(const QSqlError &error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

QString ErrorText(const QSqlError &error) {
    return ShortLine(error.text());
}

QString NewConnectionName() {
    static std::atomic<int> next{0};
    return QStringLiteral("lumora-history-%1").arg(++next);
}

// A free name beside path for the damaged file.
QString AsidePath(const QString &path) {
    const QString base =
        path + QStringLiteral(".damaged-") + Now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + u'-' + QString::number(n);
    return aside;
}

// Never NULL in the table: an empty text is bound as one.
QString Cut(const QString &text) {
    return text.isEmpty() ? QStringLiteral("") : text.left(MaxTextChars);
}

// RFC 4180 quoting, and a leading "'" for what a spreadsheet would run (OWASP's list: "=", "@",
// "+", "-", tab and CR at the start). "+49 …" and "-5" are numbers, not formulas.
QString CsvText(const QString &text) {
    QString field = text;
    if (!field.isEmpty()) {
        const QChar first = field[0];
        const bool digitNext = field.size() > 1 && field[1].isDigit();
        if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r' ||
            ((first == u'+' || first == u'-') && !digitNext))
            field.prepend(u'\'');
    }
    if (field.contains(u';') || field.contains(u'"') || field.contains(u'\r') ||
        field.contains(u'\n'))
        field = u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return field;
}

} // namespace

TCallHistory::TCallHistory(int maxCalls)
    : FConnection(NewConnectionName()), FMaxCalls(std::max(maxCalls, 1)) {}

TCallHistory::~TCallHistory() {
    Disconnect();
}

std::unique_ptr<TCallHistory> TCallHistory::Open(const QString &path, QString &notice,
                                                 int maxCalls) {
    notice.clear();
    std::unique_ptr<TCallHistory> history(new TCallHistory(maxCalls));
    bool damaged = false;
    QString failure = history->Connect(path, false, damaged);
    if (!failure.isEmpty() && damaged) {
        // Nothing of it can be trusted, nor mended in place: keep it for whoever wants to look,
        // and start over. Its journal belongs to it.
        history->Disconnect();
        const QString aside = AsidePath(path);
        const bool moved = QFile::rename(path, aside);
        if (const QString journal = path + QStringLiteral("-journal"); QFileInfo::exists(journal))
            QFile::rename(journal, aside + QStringLiteral("-journal"));
        if (!moved) {
            notice = QStringLiteral("Anrufliste %1 ist beschädigt (%2) und lässt sich nicht "
                                    "beiseitelegen; Anrufe werden nicht gespeichert.")
                         .arg(path, failure);
            return nullptr;
        }
        history = std::unique_ptr<TCallHistory>(new TCallHistory(maxCalls));
        const QString again = history->Connect(path, false, damaged);
        if (!again.isEmpty()) {
            notice = QStringLiteral("Anrufliste %1 war beschädigt (%2) und liegt jetzt unter %3; "
                                    "eine neue lässt sich nicht anlegen (%4).")
                         .arg(path, failure, aside, again);
            return nullptr;
        }
        notice = QStringLiteral("Anrufliste war beschädigt (%1) und liegt jetzt unter %2; eine "
                                "neue ist angelegt.")
                     .arg(failure, aside);
        platform::Diag(QStringLiteral("history"), QStringLiteral("damaged store moved aside"));
    } else if (!failure.isEmpty()) {
        notice = QStringLiteral("Anrufliste %1 nicht geöffnet: %2; Anrufe werden nicht "
                                "gespeichert.")
                     .arg(path, failure);
        return nullptr;
    }
    history->Prune();
    // The check read every page: the cache they fill is not needed while the program sits in
    // the tray.
    QSqlQuery(QSqlDatabase::database(history->FConnection, false))
        .exec(QStringLiteral("PRAGMA shrink_memory"));
    return history;
}

std::unique_ptr<TCallHistory> TCallHistory::OpenForReading(const QString &path, QString &why) {
    why.clear();
    std::unique_ptr<TCallHistory> history(new TCallHistory(MaxHistoryCalls));
    bool damaged = false;
    if (const QString failure = history->Connect(path, true, damaged); !failure.isEmpty()) {
        why = damaged ? QStringLiteral("Anrufliste %1 ist beschädigt (%2).").arg(path, failure)
                      : QStringLiteral("Anrufliste %1 nicht lesbar: %2").arg(path, failure);
        return nullptr;
    }
    return history;
}

QString TCallHistory::Connect(const QString &path, bool readOnly, bool &damaged) {
    damaged = false;
    if (readOnly && !QFileInfo(path).isFile())
        return QStringLiteral("keine Datei");
    if (!readOnly && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        // An empty file is an empty database; made here first so that it is the user's alone
        // (SQLite gives its journal the same mode).
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.errorString();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    if (!db.isValid())
        return QStringLiteral("kein SQLite-Treiber für Qt (libqt6sql6-sqlite)");
    db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs);
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open()) {
        damaged = IsDamage(db.lastError());
        return ErrorText(db.lastError());
    }
    QSqlQuery query(db);
    // SQLite reads the file first here: a file that is no database fails now.
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        damaged = IsDamage(query.lastError());
        return ErrorText(query.lastError());
    }
    if (!query.next() || query.value(0).toString() != QLatin1String("ok")) {
        damaged = true;
        return ShortLine(QStringLiteral("Prüfung: ") + query.value(0).toString());
    }
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return ErrorText(query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (readOnly)
        return version == 0 ? QStringLiteral("keine Anrufliste") : QString();
    // The plain rollback journal, not a write-ahead log: a reader (the export) then leaves no
    // file behind, and a call every few minutes costs one sync.
    if (!query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return ErrorText(query.lastError());
    // A later version's store is used as it stands: its steps only add.
    for (int step = version; step < Migrations().size(); ++step) {
        db.transaction();
        for (const QString &statement : Migrations()[step]) {
            if (!query.exec(statement)) {
                const QString text = ErrorText(query.lastError());
                db.rollback();
                return text;
            }
        }
        // PRAGMA takes no bound value; the step is a number of this program.
        if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1)) || !db.commit()) {
            const QString text = ErrorText(query.lastError());
            db.rollback();
            return text;
        }
    }
    return {};
}

void TCallHistory::Disconnect() {
    if (!QSqlDatabase::contains(FConnection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        db.close();
    } // the last handle goes before the connection
    QSqlDatabase::removeDatabase(FConnection);
}

void TCallHistory::Prune() {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM calls WHERE start < ?"));
    query.addBindValue(Now().addYears(-HistoryYears).toSecsSinceEpoch());
    bool ok = query.exec();
    // The newest FMaxCalls stay: the first one past them, and all older, go.
    query.prepare(QStringLiteral(
        "SELECT start, id FROM calls ORDER BY start DESC, id DESC LIMIT 1 OFFSET ?"));
    query.addBindValue(FMaxCalls);
    if (ok && query.exec() && query.next()) {
        const qint64 start = query.value(0).toLongLong();
        const qint64 id = query.value(1).toLongLong();
        query.finish();
        query.prepare(
            QStringLiteral("DELETE FROM calls WHERE start < ? OR (start = ? AND id <= ?)"));
        query.addBindValue(start);
        query.addBindValue(start);
        query.addBindValue(id);
        ok = query.exec();
    }
    if (!ok)
        platform::Diag(QStringLiteral("history"),
                       QStringLiteral("pruning failed: ") + ErrorText(query.lastError()));
}

bool TCallHistory::SameNumber(const QString &a, const QString &b) const {
    if (a == b)
        return true;
    if (!FNormalizer || a.isEmpty() || b.isEmpty())
        return false;
    const QString normal = FNormalizer->Normal(a);
    return !normal.isEmpty() && normal == FNormalizer->Normal(b);
}

namespace {

void BindCall(QSqlQuery &query, const THistoryCall &call) {
    query.addBindValue(call.start.toSecsSinceEpoch());
    query.addBindValue(KindCode(call.kind));
    query.addBindValue(Cut(call.name));
    query.addBindValue(Cut(call.number));
    query.addBindValue(Cut(call.own));
    query.addBindValue(std::max(call.duration_s, 0));
}

const QString InsertCall = QStringLiteral(
    "INSERT INTO calls (start, kind, name, number, own, duration) VALUES (?, ?, ?, ?, ?, ?)");

} // namespace

void TCallHistory::Add(const THistoryCall &call) {
    QSqlQuery query(QSqlDatabase::database(FConnection, false));
    query.prepare(InsertCall);
    BindCall(query, call);
    if (!query.exec())
        throw EInOutError(QStringLiteral("Anruf nicht in der Anrufliste gespeichert: ") +
                          ErrorText(query.lastError()));
    emit Changed();
}

int TCallHistory::Merge(const QList<THistoryCall> &calls) {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    int added = 0;
    {
        QSqlQuery find(db), insert(db);
        find.prepare(QStringLiteral("SELECT id, number FROM calls WHERE kind = ? AND start "
                                    "BETWEEN ? AND ? ORDER BY abs(start - ?), id"));
        insert.prepare(InsertCall);
        QSet<qint64> taken; // kept calls that already stand for a listed one
        // A failed COMMIT leaves the transaction open: undone, or every later call would go
        // into it and be lost with it.
        const auto failed = [&db](const QSqlError &error) {
            const QString text = ErrorText(error);
            db.rollback();
            return EInOutError(QStringLiteral("Anrufliste des Routers nicht übernommen: ") + text);
        };
        db.transaction();
        for (const THistoryCall &call : calls) {
            if (!call.start.isValid())
                continue;
            const qint64 start = call.start.toSecsSinceEpoch();
            find.addBindValue(KindCode(call.kind));
            find.addBindValue(start - SameHistoryCallSecs);
            find.addBindValue(start + SameHistoryCallSecs);
            find.addBindValue(start);
            if (!find.exec())
                throw failed(find.lastError());
            bool known = false;
            while (!known && find.next()) {
                const qint64 id = find.value(0).toLongLong();
                if (!taken.contains(id) && SameNumber(find.value(1).toString(), Cut(call.number))) {
                    taken.insert(id);
                    known = true;
                }
            }
            find.finish();
            if (known)
                continue;
            BindCall(insert, call);
            if (!insert.exec())
                throw failed(insert.lastError());
            taken.insert(insert.lastInsertId().toLongLong()); // listed twice: kept twice
            ++added;
        }
        if (!db.commit())
            throw failed(db.lastError());
    }
    Prune();
    if (added > 0)
        emit Changed();
    return added;
}

QList<THistoryCall> TCallHistory::Calls() const {
    QList<THistoryCall> calls;
    QSqlQuery query(QSqlDatabase::database(FConnection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT start, kind, name, number, own, duration FROM calls "
                                   "ORDER BY start DESC, id DESC"))) {
        platform::Diag(QStringLiteral("history"),
                       QStringLiteral("reading failed: ") + ErrorText(query.lastError()));
        return calls;
    }
    TLocalTimes localTimes;
    while (query.next()) {
        THistoryCall call;
        call.start = localTimes.At(query.value(0).toLongLong());
        call.kind = KindOf(query.value(1).toInt());
        call.name = query.value(2).toString();
        call.number = query.value(3).toString();
        call.own = query.value(4).toString();
        call.duration_s = query.value(5).toInt();
        calls.append(std::move(call));
    }
    return calls;
}

int TCallHistory::Count() const {
    QSqlQuery query(QSqlDatabase::database(FConnection, false));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

QStringList CallHistoryLibraryStems() {
    return {QStringLiteral("libsqlite3"), QStringLiteral("libQt6Sql"),
            QStringLiteral("libqsqlite")};
}

QString CallKindText(TCallKind kind) {
    switch (kind) {
    case TCallKind::Incoming:
        return QStringLiteral("eingehend");
    case TCallKind::Missed:
        return QStringLiteral("verpasst");
    case TCallKind::Outgoing:
        return QStringLiteral("ausgehend");
    }
    return {};
}

void WriteCallsCsv(const QList<THistoryCall> &calls, QIODevice &out) {
    out.write("Datum;Art;Name;Rufnummer;Eigene Rufnummer;Dauer\r\n");
    for (const THistoryCall &call : calls) {
        const QString line =
            call.start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u';' +
            CallKindText(call.kind) + u';' + CsvText(call.name) + u';' + CsvText(call.number) +
            u';' + CsvText(call.own) + u';' + QString::number(std::max(call.duration_s, 0)) +
            QStringLiteral("\r\n");
        out.write(line.toUtf8());
    }
}

} // namespace callmonitor
