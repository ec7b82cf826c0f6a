// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace platform {
class THub;
}
namespace support {
struct TTimeLimits;
}

namespace callmonitor {

// What the user hears of the call monitor's outages. The tray greys at once for every break. A
// break that is over within limits.outage_notice_ms is not announced (a router that closes and
// takes us back at once has had no outage worth a balloon); one that lasts is, with a balloon and
// an entry, and so is its end. A call monitor that has never answered since start is announced
// at once. After an announcement no other is made for limits.outage_quiet_ms; the breaks that
// went unannounced are then counted in one entry, so a flapping router costs at most two
// balloons and a few entries in that span.
class TOutageNotice : public QObject {
    Q_OBJECT
public:
    TOutageNotice(platform::THub &hub, const support::TTimeLimits &limits,
                  QObject *parent = nullptr);

    void OnOutageStarted(const QDateTime &since, int socketError, bool neverConnected);
    void OnOutageEnded(const QDateTime &since);

    // Breaks not announced yet, to be counted at the end of the quiet span.
    int UnannouncedBreaks() const { return FBreaks; }

private:
    void OnNoticeDue();
    void OnQuietOver();
    void OnCountOver();
    void Announce();
    void CountBreak(const QDateTime &since, bool longBreak);

    platform::THub &FHub;
    const support::TTimeLimits &FLimits;
    QTimer FNoticeTimer; // the break under way becomes news when it lasts
    QTimer FQuietTimer;  // after an announcement: no other until it is over
    QTimer FCountTimer;  // from the first break not announced: they are counted at its end
    QDateTime FSince;    // the outage under way; invalid while connected
    int FError = 0;
    bool FNeverConnected = false;
    bool FAnnounced = false; // the outage under way has been announced
    bool FDue = false;       // it has lasted, but the quiet span holds it back
    int FBreaks = 0;         // ended without an announcement since the count began
    bool FLongBreak = false; // one of them would have been announced but for the quiet span
    QDateTime FFirstBreak, FLastBreak;
};

// The event-log entry that counts the breaks of the call monitor that were not announced.
QString UnannouncedBreaksText(int breaks, const QDateTime &first, const QDateTime &last,
                              const QDateTime &now);

} // namespace callmonitor
