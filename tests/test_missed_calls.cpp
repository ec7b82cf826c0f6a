// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// Calls missed while away: the router's call list, which of its calls count, the texts, and the
// state file that remembers when the program last ran.
#include "callmonitor/MissedCalls.h"
#include "fakes/RouterData.h"
#include "platform/Errors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;
using namespace callmonitor;

namespace {

// To the minute, as the call list writes it.
QDateTime Minute(const QDateTime &t) {
    // 09:35:17.250 loses 17 s and then 250 ms, leaving 09:35:00.000. With the milliseconds left
    // in, a time read back from the list's text would never compare equal.
    return t.addSecs(-t.time().second()).addMSecs(-t.time().msec());
}

// The expected calls go through routerdata::CallList into XML and come back through
// ReadRouterCallList, so both sides must agree on types, fields and date format. The one number
// given per call is expected as caller for a missed call and as called for an outgoing one.
TEST(RouterCallList, ReadsTheCallsAndTheirDates) {
    const QDateTime when = Minute(QDateTime::currentDateTime().addSecs(-3600));
    const QList<TRouterCall> calls = ReadRouterCallList(routerdata::CallList({
        {2, QStringLiteral("01761234567"), when, QStringLiteral("Jürgen Weiß")},
        {3, QStringLiteral("030123456"), when.addSecs(-60)},
    }));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].type, TRouterCall::Missed);
    EXPECT_EQ(calls[0].caller, QStringLiteral("01761234567"));
    EXPECT_EQ(calls[0].name, QStringLiteral("Jürgen Weiß"));
    // The date stays available as the router's own text, next to the parsed time in when.
    EXPECT_EQ(calls[0].date, when.toString(QStringLiteral("dd.MM.yy HH:mm")));
    EXPECT_EQ(calls[0].when, when);
    EXPECT_EQ(calls[1].type, TRouterCall::Outgoing);
    EXPECT_EQ(calls[1].called, QStringLiteral("030123456"));

    // Seconds are optional, and a two-digit year belongs to this century: 26 becomes 2026.
    EXPECT_EQ(ReadRouterDate(u"14.12.26 09:35"), QDateTime(QDate(2026, 12, 14), QTime(9, 35)));
    EXPECT_EQ(ReadRouterDate(u"14.12.26 09:35:17"),
              QDateTime(QDate(2026, 12, 14), QTime(9, 35, 17)));
    // Text that is no date gives an invalid time and does not throw, so one bad date need not cost
    // the whole list.
    EXPECT_FALSE(ReadRouterDate(u"gestern").isValid());

    // XML that breaks off and a well-formed document with another root both throw; an empty list
    // would look like a time without calls.
    EXPECT_THROW(ReadRouterCallList("<root><Call><Type>2</Type>"), EXmlError);
    EXPECT_THROW(ReadRouterCallList("<phonebooks/>"), EXmlError);
}

// Of eight listed calls five drop out: one seen live, two of other types, one without a readable
// date and one from before the last run. The remaining three come back in reverse order of the
// list.
TEST(MissedCallSelection, OnlyMissedCallsSinceTheLastRunThatNobodySawLive) {
    const QDateTime since = QDateTime::currentDateTime().addSecs(-4 * 3600);
    // The list has no seconds, so the last run is compared by its minute. With a last run at
    // 09:35:20, a call at 09:35:50 is listed as 09:35, which looks earlier but must still count.
    const QDateTime at = Minute(since);
    auto call = [](int type, const char *number, const QDateTime &when) {
        TRouterCall c;
        c.type = type;
        c.caller = QString::fromLatin1(number);
        c.when = when;
        c.date = when.toString(QStringLiteral("dd.MM.yy HH:mm"));
        return c;
    };
    const QList<TRouterCall> list = {
        // newest first, as the router lists them
        call(2, "0401111111", at.addSecs(50 * 60)),     // counts
        call(2, "+49 30 2222222", at.addSecs(40 * 60)), // seen live as 0302222222: not again
        call(1, "0403333333", at.addSecs(20 * 60)),     // answered
        call(10, "0404444444", at.addSecs(15 * 60)),    // rejected
        call(2, "0405555555", at.addSecs(10 * 60)),     // counts
        call(2, "0406666666", QDateTime()),             // date unreadable
        call(2, "0407777777", at),                      // in the minute of the last run: counts
        call(2, "0408888888", at.addSecs(-30 * 60)),    // before the last run
    };
    // Live rings carry seconds: the first lies 25 s into the listed minute and still matches. The
    // second fits 0405555555 in time but has another number, so that call stays in the result.
    const QList<TLiveCall> live = {{at.addSecs(40 * 60 + 25), QStringLiteral("0302222222")},
                                   {at.addSecs(10 * 60 + 20), QStringLiteral("0409999999")}};
    // The normalizer brings both spellings to one form; without it +49 30 2222222 would not equal
    // 0302222222 and the call would be reported again.
    const QList<TRouterCall> missed = SelectMissedCalls(
        list, since, live, TNumberNormalizer(QStringLiteral("49"), QStringLiteral("030")));
    ASSERT_EQ(missed.size(), 3);
    EXPECT_EQ(missed[0].caller, QStringLiteral("0407777777")) << "oldest first";
    EXPECT_EQ(missed[1].caller, QStringLiteral("0405555555"));
    EXPECT_EQ(missed[2].caller, QStringLiteral("0401111111"));
}

// An entry is built from date, number and name. An empty name adds nothing, not even a trailing
// space, and an empty number is replaced by a fixed word.
TEST(MissedCallTexts, EntryPerCallAndOneBalloonWithUpToThreeNamesOrNumbers) {
    TRouterCall named;
    named.type = TRouterCall::Missed;
    named.caller = QStringLiteral("01761234567");
    named.date = QStringLiteral("14.12.26 09:35");
    TRouterCall withheld = named;
    withheld.caller.clear();
    EXPECT_EQ(MissedCallEntry(named, QStringLiteral("Jürgen Weiß")),
              QStringLiteral("Verpasst: 14.12.26 09:35 01761234567 Jürgen Weiß"));
    EXPECT_EQ(MissedCallEntry(named, QString()),
              QStringLiteral("Verpasst: 14.12.26 09:35 01761234567"));
    EXPECT_EQ(MissedCallEntry(withheld, QString()),
              QStringLiteral("Verpasst: 14.12.26 09:35 Unbekannt"));

    QList<TRouterCall> five;
    for (int i = 0; i < 5; ++i) {
        TRouterCall c = named;
        c.caller = QStringLiteral("040%1").arg(i);
        five.append(c);
    }
    // Names belong to the calls by index, and both lists run oldest first. The text walks back
    // from the end: index 4 gives E, index 3 has no name and falls back to 0403, index 2 gives C.
    // The title still counts all five.
    const TMissedCallsBalloon balloon =
        MissedCallsBalloonOf(five, {QStringLiteral("A"), QString(), QStringLiteral("C"), QString(),
                                    QStringLiteral("E")});
    EXPECT_EQ(balloon.title, QStringLiteral("5 Anrufe in Abwesenheit"));
    EXPECT_EQ(balloon.text, QStringLiteral("E\r\n0403\r\nC")) << "the newest three";
    EXPECT_EQ(MissedCallsBalloonOf({withheld}, {QString()}).text, QStringLiteral("Unbekannt"));
}

TEST(MissedCallsStateFile, RoundTripPrivateOnlyNormalNumbersWithoutOldEntries) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fritz_anrufe.state"));
    EXPECT_FALSE(TMissedCallsState::Load(path).last_running.isValid()) << "no file: a first run";

    // Cut to whole seconds so that the reloaded times can be compared for equality; the next test
    // keeps the milliseconds and compares seconds instead.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    TMissedCallsState state;
    state.last_running = now;
    state.unchecked_since = now.addSecs(-600);
    state.AddLive(now.addSecs(-60), QStringLiteral("0301234567"));
    // Four days old, so it is gone after the reload.
    state.AddLive(now.addDays(-4), QStringLiteral("0409999999"));
    state.AddLive(now, QStringLiteral("01\n71")); // not a number in normal form
    // One digit over the bound: such a number is left out, not shortened. Shortening is the job of
    // StoredNumber, which callers apply first.
    state.AddLive(now, QString(MaxStoredDigits + 1, u'5'));
    // An empty number is valid here and must survive the reload, unlike the text with a line break
    // above.
    state.AddReported(now.addSecs(-120), QString()); // a withheld number
    state.AddReported(now.addSecs(-180), QStringLiteral("0401"));
    state.Save(path);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits; what remains must be read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds telephone numbers";

    const TMissedCallsState loaded = TMissedCallsState::Load(path);
    EXPECT_EQ(loaded.last_running, now);
    EXPECT_EQ(loaded.unchecked_since, now.addSecs(-600));
    ASSERT_EQ(loaded.live.size(), 1) << "old rings and other text are not kept";
    EXPECT_EQ(loaded.live[0].number, QStringLiteral("0301234567"));
    EXPECT_EQ(loaded.live[0].when, now.addSecs(-60));
    ASSERT_EQ(loaded.reported.size(), 2);
    EXPECT_EQ(loaded.reported[0].number, QString());
    EXPECT_EQ(loaded.reported[1].number, QStringLiteral("0401"));
}

TEST(MissedCallsStateFile, HostileRingsAndFilesStaySmallAndNeverBlock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fritz_anrufe.state"));
    const TNumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QDateTime now = QDateTime::currentDateTime();
    // Rings with a million digits each, far more than the bound: the file stays small.
    TMissedCallsState state;
    state.last_running = now;
    const QString huge(1000000, u'7');
    for (int i = 0; i < 600; ++i)
        state.AddLive(now.addSecs(-i), StoredNumber(normalizer, QStringLiteral("+49 ") + huge));
    ASSERT_LE(state.live.size(), 500 + 500 / 4);
    // The country code turns into a leading 0 before the number is cut, so the result is a 0
    // followed by sevens, MaxStoredDigits characters in all.
    EXPECT_EQ(state.live.first().number, QString(MaxStoredDigits, u'7').replace(0, 1, u'0'));
    state.Save(path);
    // Unshortened, 600 rings of a million digits would come to about 600 MB.
    EXPECT_LT(QFileInfo(path).size(), 32 * 1024);

    // Of a file grown beyond any the program writes, the start counts: the last run is kept.
    QFile grown(path);
    ASSERT_TRUE(grown.open(QIODevice::Append));
    // This adds 2 MiB behind the valid content, so the last run still stands at the start of the
    // file.
    grown.write(QByteArray(2 << 20, '#'));
    grown.close();
    EXPECT_EQ(TMissedCallsState::Load(path).last_running.toSecsSinceEpoch(),
              now.toSecsSinceEpoch());

    // A named pipe in its place is not waited on, and says why.
    const QString fifo = dir.filePath(QStringLiteral("fifo.state"));
    // Opening a pipe without a writer for plain reading blocks until one appears, so a Load that
    // did so would hang the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    EXPECT_FALSE(TMissedCallsState::Load(fifo, &error).last_running.isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("keine gewöhnliche Datei"))) << error.toStdString();
}

TEST(MissedCallSelection, OnePassKeepsTheNewestCountsAllAndSkipsReportedCalls) {
    const TNumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QDateTime now = Minute(QDateTime::currentDateTime());
    QList<routerdata::TCall> list; // newest first, as the router lists them
    // The index is both the age in minutes and the end of the number: 0401037 rang 37 minutes ago.
    for (int i = 0; i < 250; ++i)
        list.append({2, QStringLiteral("040%1").arg(1000 + i), now.addSecs(-60 * i)});
    const QByteArray xml = routerdata::CallList(list);
    // Call 0 was reported by an earlier catch-up; call 1 rang while the program watched.
    const QList<TLiveCall> reported = {{now, QStringLiteral("0401000")}};
    // Half a minute after the listed time of call 1, so still within its minute.
    const QList<TLiveCall> live = {{now.addSecs(-60 + 30), QStringLiteral("0401001")}};
    const TMissedCallsFound found = FindMissedCalls(
        xml, TMissedCallFilter(now.addSecs(-200 * 60), live, reported, normalizer), 100);
    // The span of 200 minutes includes both ends, indices 0 to 200. Total counts beyond the limit
    // of 100, which only restricts newest.
    EXPECT_EQ(found.total, 199); // 201 in the span, two of them not
    ASSERT_EQ(found.newest.size(), 100);
    // With calls 0 and 1 skipped, the newest hundred are indices 2 to 101, returned with the
    // oldest in front.
    EXPECT_EQ(found.newest.first().caller, QStringLiteral("0401101")) << "oldest first";
    EXPECT_EQ(found.newest.last().caller, QStringLiteral("0401002"));
    EXPECT_EQ(MoreMissedCallsEntry(found.total - 100), QStringLiteral("… und 99 weitere"));
}

// A withheld number rang while the program watched: the router's listed call is matched by its
// time and the own number called, and it comes neither at once nor after a restart.
TEST(MissedCallSelection, AWithheldCallSeenRingingIsMatchedByTimeAndOwnNumber) {
    const TNumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QDateTime now = Minute(QDateTime::currentDateTime());
    const QByteArray xml = routerdata::CallList({{2, QString(), now}}); // called: "SIP: 888888"
    // Own numbers take the same stored form as callers, so that they can be compared with the one
    // read from the list.
    const QString own = StoredNumber(normalizer, u"888888"),
                  other = StoredNumber(normalizer, u"999");
    // No ring here has a caller's number, so time and own number must both fit: 20 s after the
    // listed minute matches, while 600 s before it or another own number leaves the call counted.
    const struct {
        const char *name;
        QList<TLiveCall> live;
        qsizetype counted;
    } cases[] = {
        {"seen ringing", {{now.addSecs(20), QString(), own}}, 0},
        {"seen at another own number", {{now.addSecs(20), QString(), other}}, 1},
        {"seen long before", {{now.addSecs(-600), QString(), own}}, 1},
        {"not seen", {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            FindMissedCalls(xml, TMissedCallFilter(now.addSecs(-3600), c.live, {}, normalizer), 10)
                .total,
            c.counted);
    }
    // Kept in the state file with its own number.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fritz_anrufe.state"));
    TMissedCallsState state;
    state.AddLive(now.addSecs(20), QString(), own);
    state.Save(path);
    const TMissedCallsState read = TMissedCallsState::Load(path);
    // If the file lost the own number, the ring would no longer match and the total would be 1.
    EXPECT_EQ(
        FindMissedCalls(xml, TMissedCallFilter(now.addSecs(-3600), read.live, {}, normalizer), 10)
            .total,
        0);
}

TEST(MissedCallSelection, LinearInTheCallsAndTheRingsSeen) {
    // Quadratic matching took minutes for lists like this one.
    const TNumberNormalizer normalizer(QStringLiteral("49"), QStringLiteral("030"));
    const QDateTime now = Minute(QDateTime::currentDateTime());
    QList<routerdata::TCall> list;
    // The calls spread over 1000 minutes, about 17 hours, with a hundred in each minute, all
    // inside the two-day span.
    for (int i = 0; i < 100000; ++i)
        list.append({2, QStringLiteral("0401234567"), now.addSecs(-60 * (i % 1000))});
    QList<TLiveCall> live;
    // Same number as the calls, but about 24 hours back and so older than all of them: nothing
    // matches and the total stays at 100000. Comparing every pair would take 50 million steps.
    for (int i = 0; i < 500; ++i)
        live.append({now.addSecs(-3600 * 24 + i), QStringLiteral("0401234567")});
    const QByteArray xml = routerdata::CallList(list);
    QElapsedTimer clock;
    // Started after the XML is built, so only reading and filtering are timed.
    clock.start();
    const TMissedCallsFound found = FindMissedCalls(
        xml, TMissedCallFilter(now.addDays(-2), live, {}, normalizer), MissedCallsKept);
    EXPECT_EQ(found.total, 100000);
    EXPECT_EQ(found.newest.size(), MissedCallsKept);
    EXPECT_LT(clock.elapsed(), 20000) << "linear: a few seconds at most, even on a busy machine";
}

} // namespace
