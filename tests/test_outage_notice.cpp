// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the user hears of the call monitor's breaks: nothing of one the router takes back at
// once, two balloons for one that lasts, and little of a router that keeps breaking.
#include "callmonitor/CallMonitorConnection.h"
#include "callmonitor/OutageNotice.h"
#include "fakes/RecordingHub.h"
#include "support/TimeLimits.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>

using namespace support;
using namespace callmonitor;

namespace {

const QString NoConnection = QStringLiteral("Keine Verbindung möglich, überprüfe es");
constexpr int Closed = QAbstractSocket::RemoteHostClosedError;

class OutageNotice : public ::testing::Test {
protected:
    TTimeLimits FLimits = [] {
        TTimeLimits limits;
        limits.outage_notice_ms = 150;
        limits.outage_quiet_ms = 900;
        return limits;
    }();
    TRecordingHub FHub;
    TOutageNotice FNotice{FHub, FLimits};

    int Balloons() const { return int(FHub.balloons.size()); }
    // A break that is over before anyone is told.
    void ShortBreak() {
        const QDateTime since = QDateTime::currentDateTime();
        FNotice.OnOutageStarted(since, Closed, false);
        FNotice.OnOutageEnded(since);
    }
    // A break that lasts until it is announced (or held back), then ends.
    void LongBreak() {
        const QDateTime since = QDateTime::currentDateTime();
        FNotice.OnOutageStarted(since, Closed, false);
        QTest::qWait(FLimits.outage_notice_ms + 100);
        FNotice.OnOutageEnded(since);
    }
};

} // namespace

TEST_F(OutageNotice, AShortBreakGreysTheTrayAndSaysNothing) {
    const QDateTime since = QDateTime::currentDateTime();
    FNotice.OnOutageStarted(since, Closed, false);
    EXPECT_TRUE(FHub.trouble.startsWith("Anrufmonitor: keine Verbindung seit ")) << "at once";
    FNotice.OnOutageEnded(since);
    EXPECT_TRUE(FHub.trouble.isEmpty());
    QTest::qWait(FLimits.outage_quiet_ms + 200);
    EXPECT_EQ(Balloons(), 0);
    EXPECT_TRUE(FHub.entries.isEmpty()) << "one short break is no news";
}

TEST_F(OutageNotice, ABreakThatLastsGetsItsTwoBalloonsAndEntries) {
    LongBreak();
    ASSERT_EQ(Balloons(), 2);
    EXPECT_EQ(FHub.balloons[0].text, NoConnection + u'.');
    EXPECT_TRUE(FHub.balloons[1].text.startsWith("Anrufmonitor wieder verbunden, keine Verbindung "
                                                 "seit "));
    ASSERT_EQ(FHub.entries.size(), 2);
    EXPECT_EQ(FHub.entries[0], NoConnection);
    EXPECT_TRUE(FHub.trouble.isEmpty());
}

TEST_F(OutageNotice, ACallMonitorThatNeverAnsweredIsSaidAtOnceWithTheHint) {
    FNotice.OnOutageStarted(QDateTime::currentDateTime(), QAbstractSocket::ConnectionRefusedError,
                            true);
    ASSERT_EQ(Balloons(), 1);
    EXPECT_EQ(FHub.entries, QStringList{NoConnection + "\r\n" + CallMonitorSwitchOnHint});
}

TEST_F(OutageNotice, AFlappingRouterIsCountedOnceAndNeverBallooned) {
    for (int i = 0; i < 30; ++i)
        ShortBreak();
    EXPECT_EQ(Balloons(), 0);
    EXPECT_EQ(FNotice.UnannouncedBreaks(), 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FHub.entries.isEmpty(); }, 3000));
    ASSERT_EQ(FHub.entries.size(), 1);
    EXPECT_TRUE(FHub.entries[0].startsWith("Anrufmonitor: Verbindung 30-mal unterbrochen, "
                                           "zwischen "))
        << FHub.entries[0].toStdString();
    QTest::qWait(FLimits.outage_quiet_ms + 200);
    EXPECT_EQ(FHub.entries.size(), 1) << "said once";
}

TEST_F(OutageNotice, OutagesThatLastAreAnnouncedOnceInTheQuietSpan) {
    LongBreak(); // announced, with its return
    LongBreak(); // within the quiet span: held back
    LongBreak();
    EXPECT_EQ(Balloons(), 2);
    // An outage still under way when the span is over is announced then.
    const QDateTime since = QDateTime::currentDateTime();
    FNotice.OnOutageStarted(since, Closed, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Balloons() == 3; }, 3000));
    EXPECT_EQ(FHub.balloons[2].text, NoConnection + u'.');
    // The two held back are counted once their span is over.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !FHub.entries.filter("Anrufmonitor: Verbindung 2-mal unterbrochen").isEmpty();
        },
        3000))
        << FHub.entries.join(" | ").toStdString();
    FNotice.OnOutageEnded(since);
    EXPECT_EQ(Balloons(), 4);
}

TEST(OutageTexts, TheCountOfBreaksNamesTheirTimes) {
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 30));
    EXPECT_EQ(UnannouncedBreaksText(1, QDateTime(QDate(2026, 12, 15), QTime(14, 5)),
                                    QDateTime(QDate(2026, 12, 15), QTime(14, 5)), now),
              "Anrufmonitor: Verbindung 1-mal unterbrochen, um 14:05");
    EXPECT_EQ(UnannouncedBreaksText(30, QDateTime(QDate(2026, 12, 14), QTime(23, 59)),
                                    QDateTime(QDate(2026, 12, 15), QTime(0, 4)), now),
              "Anrufmonitor: Verbindung 30-mal unterbrochen, zwischen 14.12.2026, 23:59 und "
              "00:04");
}
