// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The call history: the call monitor's lines joined into calls, the SQLite store in a fresh
// folder (restart, damage, bounds), the router's call list merged in (the simulator over real
// sockets), the CSV read back by Python's csv module, and the built program's --export-calls.
#include "app/Features.h"
#include "callmonitor/CallEvents.h"
#include "callmonitor/CallHistory.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallRecorder.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterNames.h"
#include "fakes/ProgramWithCallMonitor.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingHub.h"
#include "fakes/RouterData.h"
#include "fakes/RouterSimProcess.h"
#include "fakes/ScopedEnv.h"
#include "fakes/TempDir.h"
#include "helpers/Scripts.h"
#include "platform/Errors.h"
#include "support/Configuration.h"
#include "support/TimeLimits.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>

using namespace platform;
using namespace support;
using namespace callmonitor;

namespace {

// The text names no time zone, so the result is in local time. A text of another form gives an
// invalid date.
QDateTime At(const QString &text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The defaults describe the plainest call, with no name, the own number 888888 and no duration, so
// that a test case names only what it is about.
THistoryCall Call(TCallKind kind, const QString &number, const QDateTime &start,
                  const QString &name = {}, const QString &own = QStringLiteral("888888"),
                  int durationS = 0) {
    THistoryCall call;
    call.kind = kind;
    call.number = number;
    call.start = start;
    call.name = name;
    call.own = own;
    call.duration_s = durationS;
    return call;
}

// One call as one line, for comparing whole lists.
QString Describe(const THistoryCall &c) {
    // For example "verpasst 030123 an 888888 'Oma Erna' 2027-01-02 12:34:56 0s". The time is cut
    // to whole seconds, so calls that differ by less look the same.
    return QStringLiteral("%1 %2 an %3 '%4' %5 %6s")
        .arg(CallKindText(c.kind), c.number, c.own, c.name,
             c.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(c.duration_s);
}

QStringList Describe(const QList<THistoryCall> &calls) {
    QStringList lines;
    for (const THistoryCall &c : calls)
        lines << Describe(c);
    return lines;
}

// The function returns nothing because a fatal check such as ASSERT_TRUE can only be used in a
// void function.
void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A store of `count` calls, one a minute back from now, closed again.
void MakeStore(const QString &path, int count) {
    QString notice;
    auto history = TCallHistory::Open(path, notice);
    ASSERT_TRUE(history) << notice.toStdString();
    QList<THistoryCall> calls;
    const QDateTime now = QDateTime::currentDateTime();
    // The number is padded to six digits, so call 7 has 0301000007 and no two calls have the same
    // number.
    for (int i = 0; i < count; ++i)
        calls << Call(TCallKind::Incoming, QStringLiteral("0301%1").arg(i, 6, 10, QLatin1Char('0')),
                      now.addSecs(-60 * i), QStringLiteral("Anrufer %1").arg(i));
    // Merge returns how many calls it added. They are all different and the store is new, so it
    // must be the full count. The store closes at the end of the function, and callers may then
    // change the file.
    ASSERT_EQ(history->Merge(calls), count);
}

} // namespace

// ---- the call monitor's lines joined into calls ----

struct TJoinCase {
    const char *name;
    QList<const char *> lines; // "reconnect" stands for a new connection
    QStringList calls;         // as Describe writes them, in the order they ended
};

class CallRecorderJoin : public ::testing::TestWithParam<TJoinCase> {
protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TRecordingHub FHub;
    TConfiguration FConfig;
    TTimeLimits FLimits;
    platform::TFolders FFolders = FDir.Folders();
    TPhoneBook FPhoneBook{FConfig, FFolders};
    TCallerRating FRating{FConfig, FLimits, FFolders, FDesktop, FHub};
    TCallLog FCallLog{FFolders, FDesktop, FHub};
    TCallEvents FCalls{FHub, FPhoneBook, FRating, FCallLog};
    // The recorder hands each ended call to this list through its callback, so the list is
    // declared before it and outlives it.
    QList<THistoryCall> FRecorded;
    TCallRecorder FRecorder{[this](const THistoryCall &call) { FRecorded << call; }};

    void SetUp() override {
        FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123=Oma Erna\r\n");
        FCalls.SetRecorder(&FRecorder);
    }
};

TEST_P(CallRecorderJoin, EachEndedCallOnceWithItsKindNameStartAndDuration) {
    // The lines pass through the whole event handling, so the name in a recorded call comes from
    // the phone book as it would in the program. The word "reconnect" calls ForgetOpenCalls in
    // place of a line.
    for (const char *line : GetParam().lines) {
        if (QByteArray(line) == "reconnect")
            FCalls.ForgetOpenCalls();
        else
            FCalls.HandleLine(QByteArray(line) + "\r\n");
    }
    EXPECT_EQ(Describe(FRecorded), GetParam().calls);
    // A line that belongs to no open call, such as a DISCONNECT without a start, must be passed
    // over without an error too.
    EXPECT_TRUE(FHub.errors.isEmpty()) << FHub.errors.join(u'\n').toStdString();
}

// RING and CALL give the start, DISCONNECT the duration: the answered call starts at 12:34:56,
// when it rang, and lasts 60 s. A RING followed by CONNECT becomes "eingehend", one without
// "verpasst", and a CALL stays "ausgehend" either way. In the interleaved case connection 0 ends
// first, so the missed call comes before the outgoing one that lasted 60 s.
INSTANTIATE_TEST_SUITE_P(
    Lines, CallRecorderJoin,
    ::testing::Values(
        TJoinCase{"Answered",
                  {"02.01.27 12:34:56;RING;0;030123;888888;SIP0;",
                   "02.01.27 12:35:01;CONNECT;0;10;030123;", "02.01.27 12:36:01;DISCONNECT;0;60;"},
                  {"eingehend 030123 an 888888 'Oma Erna' 2027-01-02 12:34:56 60s"}},
        TJoinCase{
            "Missed",
            {"02.01.27 12:34:56;RING;0;030123;888888;SIP0;", "02.01.27 12:35:20;DISCONNECT;0;0;"},
            {"verpasst 030123 an 888888 'Oma Erna' 2027-01-02 12:34:56 0s"}},
        TJoinCase{"Outgoing",
                  {"02.01.27 13:00:00;CALL;1;10;888888;0171999;SIP0;",
                   "02.01.27 13:00:09;CONNECT;1;10;0171999;",
                   "02.01.27 13:02:14;DISCONNECT;1;125;"},
                  {"ausgehend 0171999 an 888888 '' 2027-01-02 13:00:00 125s"}},
        TJoinCase{"UnansweredOutgoing",
                  {"02.01.27 13:00:00;CALL;1;10;888888;030123;SIP0;",
                   "02.01.27 13:00:30;DISCONNECT;1;0;"},
                  {"ausgehend 030123 an 888888 'Oma Erna' 2027-01-02 13:00:00 0s"}},
        TJoinCase{"DisconnectWithoutStart", {"02.01.27 13:00:30;DISCONNECT;7;42;"}, {}},
        TJoinCase{"TwoCallsInterleaved",
                  {"02.01.27 12:34:56;RING;0;030123;888888;SIP0;",
                   "02.01.27 12:35:00;CALL;1;10;999999;0401234;SIP1;",
                   "02.01.27 12:35:05;CONNECT;1;10;0401234;", "02.01.27 12:35:30;DISCONNECT;0;0;",
                   "02.01.27 12:36:05;DISCONNECT;1;60;"},
                  {"verpasst 030123 an 888888 'Oma Erna' 2027-01-02 12:34:56 0s",
                   "ausgehend 0401234 an 999999 '' 2027-01-02 12:35:00 60s"}},
        // How a call under way across a new connection ended is not known.
        TJoinCase{"StartBeforeANewConnection",
                  {"02.01.27 12:34:56;RING;0;030123;888888;SIP0;", "reconnect",
                   "02.01.27 12:35:30;DISCONNECT;0;0;"},
                  {}}),
    [](const ::testing::TestParamInfo<TJoinCase> &info) { return std::string(info.param.name); });

// ---- the store ----

class CallHistoryStore : public ::testing::Test {
protected:
    TTempExeDir FDir;
    TRecordingDesktop FDesktop;
    TRecordingHub FHub;
    TConfiguration FConfig;
    TTimeLimits FLimits;
    platform::TFolders FFolders = FDir.Folders();

    QString StorePath() const { return FDir.File(CallHistoryFile); }
};

TEST_F(CallHistoryStore, ARestartKeepsTheCallsTheProgramSaw) {
    FDir.Write("fritz_telefon.cfg", "[NUMMNERN]\r\n030123=Jürgen Weiß\r\n");
    {
        // The inner block ends these features and closes their store, so the second set below can
        // know the calls from the file alone.
        app::TFeatures features(FConfig, FLimits, FFolders, FDesktop, FHub);
        features.OpenCallHistory();
        ASSERT_TRUE(features.History());
        for (const char *line :
             {"02.01.27 12:34:56;RING;0;030123;888888;SIP0;",
              "02.01.27 12:35:01;CONNECT;0;10;030123;", "02.01.27 12:36:01;DISCONNECT;0;60;",
              "02.01.27 13:00:00;CALL;1;10;888888;0171999;SIP0;",
              "02.01.27 13:00:30;DISCONNECT;1;0;"})
            features.Calls().HandleLine(line);
    }
    // Opening a store that did not exist is no event for the user, so no entry may mention the
    // call list.
    EXPECT_TRUE(FHub.entries.filter(QStringLiteral("Anrufliste")).isEmpty());
    QFile::Permissions mode = QFile(StorePath()).permissions();
    // The file tells who called whom, so neither the group nor others may read or write it. The
    // mask leaves only those four bits, and all must be off.
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    app::TFeatures again(FConfig, FLimits, FFolders, FDesktop, FHub);
    again.OpenCallHistory();
    ASSERT_TRUE(again.History());
    // Calls come back newest first: the outgoing one of 13:00 stands before the answered one of
    // 12:34, though it was recorded after it.
    EXPECT_EQ(Describe(again.History()->Calls()),
              (QStringList{"ausgehend 0171999 an 888888 '' 2027-01-02 13:00:00 0s",
                           "eingehend 030123 an 888888 'Jürgen Weiß' 2027-01-02 12:34:56 60s"}));
}

TEST_F(CallHistoryStore, TheBoundsKeepTheNewestCallsOfTheLastFiveYears) {
    const QDateTime now = QDateTime::currentDateTime();
    {
        QString notice;
        // The third argument lowers the number of calls kept to 1000, so that the bound can be
        // passed with few calls.
        auto history = TCallHistory::Open(StorePath(), notice, 1000);
        ASSERT_TRUE(history);
        // One call lies a day beyond the five years and the next a day within them, so the limit
        // is tested from both sides.
        history->Add(Call(TCallKind::Missed, "0301", now.addYears(-5).addDays(-1)));
        history->Add(Call(TCallKind::Missed, "0302", now.addYears(-5).addDays(1)));
    }
    {
        // Opening drops what is past five years.
        QString notice;
        auto history = TCallHistory::Open(StorePath(), notice, 1000);
        ASSERT_TRUE(history);
        ASSERT_EQ(history->Count(), 1);
        EXPECT_EQ(history->Calls().constFirst().number, QStringLiteral("0302"));
        // A merge past the bound keeps the newest 1000.
        QList<THistoryCall> calls;
        for (int i = 0; i < 1500; ++i)
            calls << Call(TCallKind::Incoming, QStringLiteral("040%1").arg(i),
                          now.addSecs(-60 * i));
        // The result counts the calls taken in, before the bound cuts the store back. With 0302
        // there are 1501 calls; the newest 1000 are numbers 0 to 999 of this list, so the older
        // ones and 0302 go.
        EXPECT_EQ(history->Merge(calls), 1500);
        const QList<THistoryCall> kept = history->Calls();
        ASSERT_EQ(kept.size(), 1000);
        EXPECT_EQ(kept.constFirst().number, QStringLiteral("0400"));
        EXPECT_EQ(kept.constLast().number, QStringLiteral("040999"));
    }
}

TEST_F(CallHistoryStore, TheRealBoundIsAHundredThousandCalls) {
    QString notice;
    auto history = TCallHistory::Open(StorePath(), notice);
    ASSERT_TRUE(history);
    QList<THistoryCall> calls;
    const QDateTime now = QDateTime::currentDateTime();
    // One call a second back from now, ten more than the bound. The ten oldest fall away, which
    // leaves index 99999 as the last.
    for (int i = 0; i < MaxHistoryCalls + 10; ++i)
        calls << Call(TCallKind::Incoming, QStringLiteral("0301%1").arg(i), now.addSecs(-i));
    history->Merge(calls);
    // The number is written out here, so a changed constant shows up in this test.
    EXPECT_EQ(history->Count(), 100000);
    EXPECT_EQ(history->Calls().constLast().number, QStringLiteral("0301%1").arg(99999));
}

// A merge whose end another program's read holds up is undone whole: the calls after it are
// written as usual, not left in its unfinished transaction.
TEST_F(CallHistoryStore, AMergeThatCannotBeCommittedLeavesLaterCallsSaved) {
    QString notice;
    auto history = TCallHistory::Open(StorePath(), notice);
    ASSERT_TRUE(history);
    const QDateTime now = QDateTime::currentDateTime();
    {
        // The second connection needs a name of its own, as Qt would otherwise use it in place of
        // the default one. It stands for another program that reads the file.
        QSqlDatabase reader =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(StorePath());
        reader.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(reader.open());
        QSqlQuery read(reader);
        ASSERT_TRUE(read.exec(QStringLiteral("BEGIN")));
        // BEGIN alone takes no lock in SQLite. The first row read does, and the query is left open
        // on it, so the merge can prepare its changes but not commit them.
        ASSERT_TRUE(read.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) && read.next());
        EXPECT_THROW(history->Merge({Call(TCallKind::Missed, "0301", now.addSecs(-600))}),
                     EInOutError);
        // The query has to be finished and its transaction ended before the lock is gone and the
        // store can write again.
        read.finish();
        read.exec(QStringLiteral("COMMIT"));
        reader.close();
    }
    // Qt wants a connection removed only when no database or query object uses it any more. The
    // block above ends both of them first.
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    history->Add(Call(TCallKind::Incoming, "0302", now));
    // Closing and opening again reads back what really reached the file. A call written inside the
    // merge's unfinished transaction would be lost here.
    history.reset();

    auto again = TCallHistory::Open(StorePath(), notice);
    ASSERT_TRUE(again);
    // The call of the failed merge is missing altogether, so nothing of it was kept.
    EXPECT_EQ(Describe(again->Calls()),
              QStringList{Describe(Call(TCallKind::Incoming, "0302", now))});
}

// Read back, every call shows the local date and time of its moment, also on the days the clocks
// change and in the hours around the change.
TEST_F(CallHistoryStore, CallsReadBackAtTheirLocalTimeAcrossAClockChange) {
    // The test needs a zone whose clocks change, whatever the machine is set to. tzset makes the C
    // library take up the new value.
    TScopedEnv zone("TZ", QByteArray("Europe/Berlin"));
    tzset();
    QString notice;
    auto history = TCallHistory::Open(StorePath(), notice);
    ASSERT_TRUE(history);
    // The clocks went forward at 01:00 UTC on 29 March 2026 and back at 01:00 UTC on 25 October.
    QList<qint64> moments;
    for (const QDateTime &change : {QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC),
                                    QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC)})
        for (int minutes : {-26 * 60, -90, -1, 0, 1, 59, 61, 23 * 60, 25 * 60})
            moments << change.toSecsSinceEpoch() + minutes * 60;
    QList<THistoryCall> calls;
    // The moment is part of the number, so calls a minute or two apart are not taken for the same
    // call, and the merge must add them all.
    for (qint64 moment : moments)
        calls << Call(TCallKind::Incoming, QStringLiteral("030%1").arg(moment),
                      QDateTime::fromSecsSinceEpoch(moment));
    ASSERT_EQ(history->Merge(calls), calls.size());
    const QList<THistoryCall> kept = history->Calls();
    ASSERT_EQ(kept.size(), calls.size());
    for (const THistoryCall &call : kept) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(call.start.toSecsSinceEpoch());
        SCOPED_TRACE(local.toString(Qt::ISODate).toStdString());
        // Two date-times are equal when they mean the same moment, even if they show different
        // clock times. The date and time are therefore compared separately as well.
        EXPECT_EQ(call.start, local);
        EXPECT_EQ(call.start.date(), local.date());
        EXPECT_EQ(call.start.time(), local.time());
    }
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    WriteCallsCsv(kept, csv);
    EXPECT_TRUE(csv.data().contains("2026-03-29 03:00:00;")); // the first minute of summer time
    // One minute before the change is 00:59 UTC, still in winter time. The next minute reads
    // 03:00, as the hour from 02:00 is left out on that day.
    EXPECT_TRUE(csv.data().contains("2026-03-29 01:59:00;"));
}

// The program as wired: lines from the call monitor reach the store in the data folder.
TEST(CallHistoryProgram, TheCallMonitorsCallsReachTheStore) {
    TProgramWithCallMonitor program;
    ASSERT_TRUE(program.StartMonitor());
    app::TFeatures &features = program.Program().Features();
    // The store is opened before the program connects to the call monitor, so that the first line
    // already has a place to go.
    features.OpenCallHistory();
    ASSERT_TRUE(features.History());
    QSignalSpy changed(features.History(), &TCallHistory::Changed);
    ASSERT_TRUE(program.ConnectProgram());
    program.SendLine("02.01.27 12:34:56;RING;3;0301;888;SIP0;");
    program.SendLine("02.01.27 12:35:30;DISCONNECT;3;0;");
    // Two lines must give one change: the ringing call is not stored yet, and only its end writes
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    EXPECT_EQ(Describe(features.History()->Calls()),
              QStringList{"verpasst 0301 an 888 '' 2027-01-02 12:34:56 0s"});
    EXPECT_TRUE(QFile::exists(program.Dir().File(CallHistoryFile)));
}

// ---- damaged files ----

struct TDamageCase {
    const char *name;
    // Leaves a damaged file at the path. The test then opens the history on it like any other
    // store.
    std::function<void(const QString &path)> damage;
};

class CallHistoryDamage : public CallHistoryStore,
                          public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(CallHistoryDamage, IsMovedAsideWithOneEntryAndANewStoreStarts) {
    GetParam().damage(StorePath());
    // The bytes are read before the history touches the file, so that the copy moved aside can be
    // compared with them.
    const QByteArray damaged = ReadAll(StorePath());
    // The text log lies in the same folder. Moving the store aside must leave it as it is.
    FDir.Write("fritzcalls.txt", "02.01.27 12:34:56 030123\r\n");

    app::TFeatures features(FConfig, FLimits, FFolders, FDesktop, FHub);
    features.OpenCallHistory();
    ASSERT_EQ(FHub.entries.size(), 1);
    EXPECT_TRUE(FHub.entries.constFirst().startsWith(QStringLiteral("Anrufliste war beschädigt")))
        << FHub.entries.constFirst().toStdString();
    // The end of the name differs from run to run, so the file is found by its pattern. There must
    // be exactly one, and the entry has to name it so that the user can find it.
    const QStringList aside =
        QDir(FDir.Path()).entryList({CallHistoryFile + QStringLiteral(".damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(FHub.entries.constFirst().contains(aside.constFirst()));
    EXPECT_EQ(ReadAll(FDir.File(aside.constFirst())), damaged);
    EXPECT_EQ(FDir.Read("fritzcalls.txt"), QByteArray("02.01.27 12:34:56 030123\r\n"));

    ASSERT_TRUE(features.History());
    // The new store must take calls right away, without a restart, and it holds none of the old
    // ones.
    features.History()->Add(Call(TCallKind::Missed, "030123", QDateTime::currentDateTime()));
    EXPECT_EQ(features.History()->Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CallHistoryDamage,
    ::testing::Values(
        TDamageCase{"NotADatabase",
                    [](const QString &path) {
                        // Plain text, long enough to fill several pages, but without the header
                        // that every SQLite file starts with.
                        WriteAll(path,
                                 QByteArray("Datum;Art;Name\r\nkeine Datenbank\r\n").repeated(200));
                    }},
        TDamageCase{"Truncated",
                    [](const QString &path) {
                        MakeStore(path, 3000);
                        QFile file(path);
                        // Cut to six tenths of its length, the file keeps a valid start but lacks
                        // pages that it refers to.
                        ASSERT_TRUE(file.resize(file.size() * 6 / 10));
                    }},
        TDamageCase{"FailsItsCheck",
                    [](const QString &path) {
                        MakeStore(path, 3000);
                        // A page in the middle scribbled over: the file still opens.
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        // Dividing and multiplying by 4096 rounds the middle down to the start of
                        // a page: of 300000 bytes the half is 150000, and the page starts at
                        // 147456.
                        ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
                        // The bytes overwrite the beginning of that page. The first page with the
                        // file's header is untouched, so only a check of the contents can find the
                        // damage.
                        file.write(QByteArray(64, '\xff'));
                    }}),
    [](const ::testing::TestParamInfo<TDamageCase> &info) { return std::string(info.param.name); });

// ---- the router's call list merged in ----

struct TMergeCase {
    const char *name;
    QList<THistoryCall> kept;
    QList<THistoryCall> listed;
    // How many of the listed calls the first merge must add to those kept.
    int added;
};

class CallHistoryMerge : public CallHistoryStore,
                         public ::testing::WithParamInterface<TMergeCase> {};

// The seconds matter for the cases below: 56 seconds earlier is the full minute 12:34:00, and 4
// seconds later is 12:35:00. They stand for the times of a list that knows no seconds.
const QDateTime Seen = At(QStringLiteral("2026-12-30 12:34:56"));

TEST_P(CallHistoryMerge, AddsOnlyCallsNotKeptAndNothingTheSecondTime) {
    QString notice;
    auto history = TCallHistory::Open(StorePath(), notice);
    ASSERT_TRUE(history);
    // With country code 49 and area code 030 the store can tell that +49 30 123456 and 030123456
    // are the same number.
    history->SetNumberForm(TNumberNormalizer(QStringLiteral("49"), QStringLiteral("030")));
    for (const THistoryCall &call : GetParam().kept)
        history->Add(call);
    EXPECT_EQ(history->Merge(GetParam().listed), GetParam().added);
    // The same list again must add nothing. The calls the first merge added count as kept now,
    // including two that lie within a minute of each other.
    EXPECT_EQ(history->Merge(GetParam().listed), 0);
    EXPECT_EQ(history->Count(), GetParam().kept.size() + GetParam().added);
}

// The same call means the same kind, the same number and starts at most a minute apart. 12:34:00
// is 56 s from the kept 12:34:56 and matches, while 12:36:00 is 64 s away and is added. A kept
// call stands for one listed call only: with 12:35:00 and 12:34:00 both near it, one matches and
// the other is new.
INSTANTIATE_TEST_SUITE_P(
    Lists, CallHistoryMerge,
    ::testing::Values(
        TMergeCase{"TheSameCallWithinAMinute",
                   {Call(TCallKind::Incoming, "030123456", Seen)},
                   {Call(TCallKind::Incoming, "030123456", Seen.addSecs(-56))},
                   0},
        TMergeCase{"TheSameNumberWrittenOtherwise",
                   {Call(TCallKind::Missed, "030123456", Seen)},
                   {Call(TCallKind::Missed, "+49 30 123456", Seen.addSecs(-56))},
                   0},
        TMergeCase{"AWithheldNumberInTheSameMinute",
                   {Call(TCallKind::Missed, "", Seen)},
                   {Call(TCallKind::Missed, "", Seen.addSecs(-56))},
                   0},
        TMergeCase{"MoreThanAMinuteApart",
                   {Call(TCallKind::Incoming, "030123456", Seen)},
                   {Call(TCallKind::Incoming, "030123456", Seen.addSecs(64))},
                   1},
        TMergeCase{"AnotherKind",
                   {Call(TCallKind::Incoming, "030123456", Seen)},
                   {Call(TCallKind::Missed, "030123456", Seen.addSecs(-56))},
                   1},
        TMergeCase{"AnotherNumber",
                   {Call(TCallKind::Incoming, "030123456", Seen)},
                   {Call(TCallKind::Incoming, "030123457", Seen.addSecs(-56))},
                   1},
        TMergeCase{"CallsFromBeforeTheProgramRan",
                   {Call(TCallKind::Incoming, "030123456", Seen)},
                   {Call(TCallKind::Outgoing, "0171999", Seen.addDays(-3)),
                    Call(TCallKind::Missed, "030123456", Seen.addDays(-7))},
                   2},
        // Two calls listed within a minute are two calls, even when only one was seen.
        TMergeCase{"TwoListedOneKept",
                   {Call(TCallKind::Missed, "030123456", Seen)},
                   {Call(TCallKind::Missed, "030123456", Seen.addSecs(4)),
                    Call(TCallKind::Missed, "030123456", Seen.addSecs(-56))},
                   1}),
    [](const ::testing::TestParamInfo<TMergeCase> &info) { return std::string(info.param.name); });

// The simulator's list at start-up and at a catch-up, as the hub merges it.
TEST_F(CallHistoryStore, TheRoutersListAtStartAndAtACatchUpWithoutDoubles) {
    TRouterSimProcess sim;
    const QDateTime now = QDateTime::currentDateTime();
    // The seconds are taken off first and then an hour, so the listed calls start on full minutes
    // in the past.
    const QDateTime minute = now.addSecs(-now.time().second()).addSecs(-3600);
    const QString list = FDir.File(QStringLiteral("calls.xml"));
    // The list also has a call that is still ringing, which must not be kept. The first ended call
    // repeats the one recorded live below, with a shorter name and a duration in whole minutes.
    WriteAll(
        list,
        routerdata::CallList({
            {9, QStringLiteral("0309999999"), now}, // still ringing
            {1, QStringLiteral("0301111111"), minute, QStringLiteral("Änne"),
             QStringLiteral("0:05")},
            {2, QStringLiteral("0302222222"), minute.addSecs(-600)},
            {3, QStringLiteral("0303333333"), minute.addSecs(-1200), {}, QStringLiteral("1:02")},
            {10, QStringLiteral("0304444444"), minute.addDays(-2)},
        }));
    ASSERT_TRUE(sim.Start({QStringLiteral("--tr64-user"), QStringLiteral("admin"),
                           QStringLiteral("--tr64-password"), QStringLiteral("pw"),
                           QStringLiteral("--calllist"), list}));
    QString notice;
    auto history = TCallHistory::Open(StorePath(), notice);
    ASSERT_TRUE(history);
    // Seen live: the answered call, with the name shown then.
    history->Add(Call(TCallKind::Incoming, "0301111111", minute.addSecs(17),
                      QStringLiteral("Änne Groß"), "888888", 290));

    TRouterNamesSettings s = TRouterNamesSettings::InFolder(FDir.Path());
    s.router.host = sim.address;
    s.router.port = sim.port;
    s.router.user = QStringLiteral("admin");
    s.router.password = QStringLiteral("pw");
    TRouterNames names(s);
    // The spy and the merge hang on the same signal and both run while it is sent. When the wait
    // sees the count go up, the merge is therefore done as well.
    QSignalSpy read(&names, &TRouterNames::CallListRead);
    QObject::connect(&names, &TRouterNames::CallListRead, [&](const QList<TRouterCall> &calls) {
        history->Merge(HistoryCallsOf(calls));
    });
    names.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.count() == 1; }, 10000)) << sim.Log().data();
    const QString day = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The live call keeps its own start, 17 seconds into the minute, its full name and its 290 s,
    // although the list has 0:05 for it. The listed 1:02 means hours and minutes, so that call
    // lasts 3720 s. The ringing call is missing, and the order is newest first.
    const QStringList expected = {
        QStringLiteral("eingehend 0301111111 an 888888 'Änne Groß' %1 290s")
            .arg(minute.addSecs(17).toString(day)),
        QStringLiteral("verpasst 0302222222 an 888888 '' %1 0s")
            .arg(minute.addSecs(-600).toString(day)),
        QStringLiteral("ausgehend 0303333333 an 888888 '' %1 3720s")
            .arg(minute.addSecs(-1200).toString(day)),
        QStringLiteral("verpasst 0304444444 an 888888 '' %1 0s")
            .arg(minute.addDays(-2).toString(day))};
    EXPECT_EQ(Describe(history->Calls()), expected);

    // The catch-up reads the unchanged list a second time. The expected calls are the same as
    // before, so nothing may be doubled or overwritten.
    names.CatchUp(now.addSecs(-600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.count() == 2; }, 10000));
    EXPECT_EQ(Describe(history->Calls()), expected);
}

// ---- the CSV ----

struct TCsvCase {
    const char *name;
    QString text;     // written as the call's name, number and own number
    QString expected; // as a spreadsheet reads the field
};

class CallsCsvExport : public ::testing::TestWithParam<TCsvCase> {};

// What Python's csv module reads from the file: its rows as JSON.
QJsonArray ReadByPython(const QString &path) {
    // A reader independent of the program checks the quoting. newline='' passes line breaks on as
    // they stand, so a CR LF inside a field is compared as it was written.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                  path});
    // A Python that does not start, hangs or fails gives an empty array. The test then stops at
    // the number of rows and prints the file's bytes.
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST_P(CallsCsvExport, ASpreadsheetReadsEachFieldBackSafely) {
    const TCsvCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anrufe.csv"));
    // The text goes into three fields of the first call. The second call is a plain one that must
    // still be read correctly after it, even when the text contains quotes or line breaks.
    QList<THistoryCall> calls = {
        Call(TCallKind::Missed, c.text, At("2027-01-02 12:34:56"), c.text, c.text, 0),
        Call(TCallKind::Outgoing, QStringLiteral("0171999"), At("2027-01-01 09:05:00"), {}, {},
             3725)};
    {
        // The file object ends with its block, so everything is on disk before it is read back and
        // given to Python.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        WriteCallsCsv(calls, file);
    }
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("Datum;Art;Name;Rufnummer;Eigene Rufnummer;Dauer\r\n"));
    // The duration is written in plain seconds, and the last row ends with a line break too. 3725
    // s are 1 hour, 2 minutes and 5 seconds.
    EXPECT_TRUE(bytes.endsWith(";3725\r\n"));
    const QJsonArray rows = ReadByPython(path);
    // A header and two calls. A line break inside a field that was not quoted would give more
    // rows.
    ASSERT_EQ(rows.size(), 3) << bytes.constData();
    const QJsonArray header = rows[0].toArray(), row = rows[1].toArray(), last = rows[2].toArray();
    EXPECT_EQ(header.size(), 6);
    ASSERT_EQ(row.size(), 6);
    EXPECT_EQ(row[0].toString(), QStringLiteral("2027-01-02 12:34:56"));
    EXPECT_EQ(row[1].toString(), QStringLiteral("verpasst"));
    // Fields 2 to 4 are the name, the number and the own number. The same rules hold for each of
    // them, as a caller's text can turn up in any.
    for (int field = 2; field <= 4; ++field)
        EXPECT_EQ(row[field].toString(), c.expected) << field;
    EXPECT_EQ(row[5].toString(), QStringLiteral("0"));
    EXPECT_EQ(last.toVariantList(),
              (QVariantList{"2027-01-01 09:05:00", "ausgehend", "", "0171999", "", "3725"}));
}

// A spreadsheet may take a field starting with =, @, + or - for a formula, so such a field gets an
// apostrophe in front, and so does one starting with a tab or a carriage return. Plus and minus
// are left alone when a number follows: "+49 171 1234567" and "-5" stay as they are, while "+A1"
// and "-A1+1" are marked.
INSTANTIATE_TEST_SUITE_P(
    Fields, CallsCsvExport,
    ::testing::Values(
        TCsvCase{"Semicolon", "Müller; Söhne", "Müller; Söhne"},
        TCsvCase{"Quotes", "Der \"Chef\"", "Der \"Chef\""},
        TCsvCase{"LineBreaks", "Zeile 1\nZeile 2\r\nZeile 3", "Zeile 1\nZeile 2\r\nZeile 3"},
        TCsvCase{"Formula", "=HYPERLINK(\"http://x\";\"y\")", "'=HYPERLINK(\"http://x\";\"y\")"},
        TCsvCase{"AtFormula", "@SUMME(A1)", "'@SUMME(A1)"},
        TCsvCase{"PlusNotANumber", "+A1", "'+A1"}, TCsvCase{"MinusNotANumber", "-A1+1", "'-A1+1"},
        TCsvCase{"LeadingTab", "\tWert", "'\tWert"},
        TCsvCase{"LeadingCarriageReturn", "\rWert", "'\rWert"},
        TCsvCase{"InternationalNumber", "+49 171 1234567", "+49 171 1234567"},
        TCsvCase{"NegativeNumber", "-5", "-5"},
        TCsvCase{"Umlauts", "Jürgen Weiß – Öl & Äpfel", "Jürgen Weiß – Öl & Äpfel"},
        TCsvCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<TCsvCase> &info) { return std::string(info.param.name); });

// ---- lumora --export-calls ----

enum class TStore { None, Empty, WithCalls, Damaged };

struct TExportCase {
    const char *name;
    // What lies in the data folder before the run: no file, a store without calls, one with three
    // calls, or a file that is no database.
    TStore store;
    QStringList arguments;
    int status;
    const char *err;    // one line, a pattern
    bool to_file;       // the CSV goes to out.csv in the home folder
    bool csv_on_stdout; // the CSV is standard output
};

class CallExportRun : public ::testing::TestWithParam<TExportCase> {};

TEST_P(CallExportRun, WritesTheWholeHistoryOrSaysWhyNotInOneLine) {
    const TExportCase &c = GetParam();
    // The run gets folders of its own under this root, so that neither the user's history nor the
    // user's settings play a part.
    QTemporaryDir root;
    for (const char *folder : {"config", "data/lumora", "home", "runtime"})
        ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    const QString store = root.filePath("data/lumora/") + CallHistoryFile;
    const QList<THistoryCall> calls = {
        Call(TCallKind::Missed, "=1+1", At("2027-01-02 12:34:56"), "Müller; Söhne"),
        Call(TCallKind::Outgoing, "+49 171 1234567", At("2027-01-01 09:05:00"), "", "", 3725),
        Call(TCallKind::Incoming, "030123", At("2027-01-01 18:00:00"), "Oma \"Erna\"", "", 61)};
    if (c.store == TStore::Damaged)
        WriteAll(store, QByteArray("keine Datenbank\n").repeated(300));
    // An empty store is made by opening and closing it without adding a call. Unlike with None the
    // file exists, and the program has to give a different message.
    if (c.store == TStore::Empty || c.store == TStore::WithCalls) {
        QString notice;
        auto history = TCallHistory::Open(store, notice);
        ASSERT_TRUE(history);
        if (c.store == TStore::WithCalls)
            for (const THistoryCall &call : calls)
                history->Add(call);
    }
    // Taken after the store is closed, so any difference at the end comes from the program's run.
    const QByteArray before = ReadAll(store);
    QByteArray csv;
    {
        QBuffer buffer(&csv);
        buffer.open(QIODevice::WriteOnly);
        // The calls were added in another order. By start they are 2 January 12:34, then 1 January
        // 18:00 and 09:05, and the export lists the newest first.
        QList<THistoryCall> newestFirst = {calls[0], calls[2], calls[1]};
        // The expected file comes from the same writer that CallsCsvExport tests field by field.
        // Here it is enough that the program's output equals it byte for byte.
        WriteCallsCsv(newestFirst, buffer);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these the program finds no screen, so the export has to work where no window can be
    // opened, such as in a scheduled job.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    QProcess process;
    process.setProcessEnvironment(env);
    // The relative name out.csv in the arguments is resolved against this folder, which is where
    // the test looks for it.
    process.setWorkingDirectory(root.filePath("home"));
    process.start(QStringLiteral(LUMORA_BINARY_DIR "/lumora"), c.arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());

    EXPECT_EQ(process.exitCode(), c.status) << err.toStdString();
    // The pattern must cover the whole error output, so an empty one means that nothing was
    // written. The dot also matches line breaks, which lets ".*" take in the usage text of several
    // lines; the pattern for the damaged store uses [^\n]* to keep its message on one line.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(c.err)),
                                   QRegularExpression::DotMatchesEverythingOption)
                    .match(err)
                    .hasMatch())
        << err.toStdString();
    // Standard output carries the CSV or nothing. A message mixed into it would spoil the file of
    // somebody who redirects it.
    EXPECT_EQ(out, c.csv_on_stdout ? csv : QByteArray());
    const QString file = root.filePath("home/out.csv");
    // This also holds for the row that names out.csv but has no calls: a failed export must not
    // leave an empty file behind.
    EXPECT_EQ(QFile::exists(file), c.to_file);
    if (c.to_file) {
        EXPECT_EQ(ReadAll(file), csv);
    }
    // The store is only read: not made, changed or moved.
    EXPECT_EQ(ReadAll(store), before);
    // Listing the folder shows more than the store's bytes do: no second file may be left beside
    // it, and without a history none may be created. A damaged store stays in its place here,
    // whereas the running program moves it aside.
    EXPECT_EQ(QDir(root.filePath("data/lumora")).entryList(QDir::Files),
              c.store == TStore::None ? QStringList() : QStringList{CallHistoryFile});
    // The export must not write a configuration as a side effect, so this folder stays empty.
    EXPECT_EQ(QDir(root.filePath("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

// The exit status is 0 when the calls were written, 1 when there was nothing to export or the
// store could not be read, and 2 when the option lacks its value. The file name is accepted both
// after an equals sign and as the next argument, and "-" stands for standard output.
INSTANTIATE_TEST_SUITE_P(
    Runs, CallExportRun,
    ::testing::Values(
        TExportCase{
            "ToStandardOutput", TStore::WithCalls, {"--export-calls", "-"}, 0, "", false, true},
        TExportCase{"ToAFile", TStore::WithCalls, {"--export-calls=out.csv"}, 0, "", true, false},
        TExportCase{"NoHistoryYet",
                    TStore::None,
                    {"--export-calls", "-"},
                    1,
                    "lumora: Noch keine Anrufliste: .*/data/lumora/fritz_anrufliste\\.sqlite gibt "
                    "es nicht\\.\n",
                    false,
                    false},
        TExportCase{"NoCallsYet",
                    TStore::Empty,
                    {"--export-calls", "out.csv"},
                    1,
                    "lumora: Noch keine Anrufe in der Anrufliste .*\\.\n",
                    false,
                    false},
        TExportCase{"ADamagedStore",
                    TStore::Damaged,
                    {"--export-calls", "-"},
                    1,
                    "lumora: Anrufliste .* ist beschädigt \\([^\n]*\\)\\.\n",
                    false,
                    false},
        TExportCase{"WithoutAFile",
                    TStore::WithCalls,
                    {"--export-calls"},
                    2,
                    "lumora: Die Option „--export-calls“ braucht einen Wert\\.\n\nAufruf: .*",
                    false,
                    false}),
    [](const ::testing::TestParamInfo<TExportCase> &info) { return std::string(info.param.name); });
