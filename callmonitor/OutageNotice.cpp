// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "callmonitor/OutageNotice.h"

#include "callmonitor/CallMonitorConnection.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Hub.h"
#include "support/TimeLimits.h"

using namespace platform;
using namespace support;

namespace callmonitor {

// Turns the start and end of an outage into announcements, log entries and a trouble text, paced
// by three single-shot timers. OnOutageStarted has OnNoticeDue run at once or when FNoticeTimer
// expires. Announce runs only while FQuietTimer is idle; an outage that comes due earlier waits in
// FDue for OnQuietOver. OnOutageEnded reports the end of an announced outage and passes any other
// to CountBreak, for OnCountOver to sum up. The hub and the limits are held by reference and must
// outlive this object.
TOutageNotice::TOutageNotice(platform::THub &hub, const TTimeLimits &limits, QObject *parent)
    : QObject(parent), FHub(hub), FLimits(limits) {
    for (QTimer *timer : {&FNoticeTimer, &FQuietTimer, &FCountTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&FNoticeTimer, &QTimer::timeout, this, &TOutageNotice::OnNoticeDue);
    connect(&FQuietTimer, &QTimer::timeout, this, &TOutageNotice::OnQuietOver);
    connect(&FCountTimer, &QTimer::timeout, this, &TOutageNotice::OnCountOver);
}

void TOutageNotice::OnOutageStarted(const QDateTime &since, int socketError, bool neverConnected) {
    FSince = since;
    FError = socketError;
    FNeverConnected = neverConnected;
    FAnnounced = FDue = false;
    FHub.SetTrouble(QStringLiteral("Anrufmonitor: keine Verbindung seit ") +
                    OutageTimeText(since, platform::Now()));
    // A call monitor that has not answered once since start is news at once: it may be off.
    if (neverConnected)
        OnNoticeDue();
    else
        FNoticeTimer.start(FLimits.outage_notice_ms);
}

void TOutageNotice::OnOutageEnded(const QDateTime &since) {
    FNoticeTimer.stop();
    const QDateTime now = platform::Now();
    if (FAnnounced) {
        ShowCallMonitorBack(FHub, since, now);
    } else {
        FHub.SetTrouble(QString());
        platform::Diag(QStringLiteral("callmonitor"),
                       QStringLiteral("back after a break not announced, since ") +
                           OutageTimeText(since, now));
        // FDue still tells here whether the outage had outlasted the notice time and was held
        // back, so it must be read before the reset below.
        CountBreak(since, FDue);
    }
    FSince = QDateTime();
    FAnnounced = FDue = false;
}

void TOutageNotice::OnNoticeDue() {
    if (!FSince.isValid() || FAnnounced)
        return;
    FDue = true;
    if (!FQuietTimer.isActive())
        Announce();
}

void TOutageNotice::Announce() {
    FDue = false;
    FAnnounced = true;
    ShowCallMonitorOutage(FHub, FError, FNeverConnected, FSince, platform::Now());
    // Only an announcement starts the quiet span; the end of the outage does not extend it.
    FQuietTimer.start(FLimits.outage_quiet_ms);
}

void TOutageNotice::OnQuietOver() {
    // An outage held back by the quiet span, still under way.
    if (FDue && FSince.isValid())
        Announce();
}

void TOutageNotice::CountBreak(const QDateTime &since, bool longBreak) {
    if (FBreaks == 0)
        FFirstBreak = since;
    FLastBreak = since;
    ++FBreaks;
    FLongBreak = FLongBreak || longBreak;
    // Later breaks leave a running timer alone, otherwise a router that keeps breaking would put
    // the entry off again and again.
    if (!FCountTimer.isActive())
        FCountTimer.start(FLimits.outage_quiet_ms);
}

void TOutageNotice::OnCountOver() {
    // One short break is no news; a router that keeps breaking, or an outage the quiet span
    // held back, is.
    if (FBreaks >= 2 || FLongBreak)
        FHub.AddLogEntry(UnannouncedBreaksText(FBreaks, FFirstBreak, FLastBreak, platform::Now()));
    // The two break times need no reset: with the count at 0, CountBreak overwrites both at the
    // next break.
    FBreaks = 0;
    FLongBreak = false;
}

QString UnannouncedBreaksText(int breaks, const QDateTime &first, const QDateTime &last,
                              const QDateTime &now) {
    // OnCountOver asks for a single break only when it was a long one; three short breaks give the
    // first and the last start time.
    const QString times = breaks == 1
                              ? QStringLiteral("um %1").arg(OutageTimeText(first, now))
                              : QStringLiteral("zwischen %1 und %2")
                                    .arg(OutageTimeText(first, now), OutageTimeText(last, now));
    return QStringLiteral("Anrufmonitor: Verbindung %1-mal unterbrochen, %2")
        .arg(breaks)
        .arg(times);
}

} // namespace callmonitor
