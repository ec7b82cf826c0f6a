// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "status/TrafficQuery.h"

#include <QObject>

class QDateTime;
class QDBusConnection;

#include <memory>

namespace status {
class TBoxInformation;
}
namespace callmonitor {
class TCallEvents;
}
namespace callmonitor {
class TCallHistory;
class TCallLog;
class TCallRecorder;
} // namespace callmonitor
namespace callmonitor {
class TCallMonitorConnection;
}
namespace callmonitor {
class TCallerRating;
}
namespace callmonitor {
class TOutageNotice;
}
namespace callmonitor {
class TPhoneBook;
}
namespace status {
class TPublicAddress;
}
namespace callmonitor {
class TRouterNames;
class TRouterDial;
struct TDialOutcome;
} // namespace callmonitor
namespace status {
class TTrafficDisplay;
}
namespace support {
struct TConfiguration;
}
namespace support {
struct TTimeLimits;
}
namespace platform {
class TDesktop;
class THub;
struct TFolders;
} // namespace platform

namespace app {

class TMediaPause;

// The program's features, built from the settings and the time limits. They see the window only
// as the hub and the desktop; the settings are read when a feature runs, so a test may set them
// after the features are built.
class TFeatures : public QObject {
    Q_OBJECT
public:
    TFeatures(const support::TConfiguration &config, const support::TTimeLimits &limits,
              const platform::TFolders &folders, platform::TDesktop &desktop, platform::THub &hub,
              QObject *parent = nullptr);
    ~TFeatures() override;

    // With a router login in a fritz_config.cfg that is private and that only the user can
    // change, in a program folder only the user can change: the router's names and the calls
    // missed while away (started when start-up is over). Without one, nothing of it exists.
    void SetUpRouterNames();
    // The call history in the data folder, opened at start (after the configuration, which
    // gives the numbers' normal form); a damaged file is moved aside, and the event log says so.
    void OpenCallHistory();
    // The call monitor's connection broke or cannot be made (since: when it was last known
    // alive), and its end: the tray greys at once; a break that lasts is announced.
    void ReportCallMonitorOutage(const QDateTime &since, int socketError, bool neverConnected);
    void ReportCallMonitorBack(const QDateTime &since);
    // Connected (every time): a phone-book refresh of the router that failed runs again, and
    // the calls under way are forgotten (their lines may have been lost meanwhile).
    void OnCallMonitorConnected();
    // With the router login: the calls the router missed from since on are reported, once each.
    void CatchUpMissedCalls(const QDateTime &since);

    // With the router login (SetUpRouterNames): the router can be asked to call a number back.
    bool CanCallBack() const;
    // The router rings the user's phone and then dials number; the event log says how it went,
    // and a balloon says why when it did not (the dialling help off, a login without the right).
    // Nothing without the router login.
    void CallBack(const QString &number);

    // The bus the music pause talks to the media players on (the session bus unless set).
    void SetMediaBus(const QDBusConnection &bus);

    callmonitor::TPhoneBook &Phone() { return *FPhoneBook; }
    callmonitor::TCallerRating &Rating() { return *FRating; }
    callmonitor::TCallLog &Log() { return *FCallLog; }
    callmonitor::TCallEvents &Calls() { return *FCallEvents; }
    callmonitor::TCallMonitorConnection &CallMonitor() { return *FCallMonitor; }
    callmonitor::TOutageNotice &Outages() { return *FOutageNotice; }
    // The traffic query leaves the router's reply in a file; the display reads it from there
    // (the producer may still be writing it until then).
    void RunTrafficQuery();
    void ShowTraffic();
    status::TPublicAddress &Address() { return *FPublicAddress; }
    status::TBoxInformation &BoxInformation() { return *FBoxInfo; }
    // nullptr before OpenCallHistory, or when no store could be had (the event log says why).
    callmonitor::TCallHistory *History() { return FCallHistory.get(); }
    callmonitor::TRouterNames *Router() {
        return FRouterNames.get();
    } // nullptr without the router login

signals:
    // The user asked for the call list (a missed-call notification's action).
    void CallListWanted();

private:
    const support::TConfiguration &FConfig;
    const support::TTimeLimits &FLimits;
    const platform::TFolders &FFolders;
    platform::THub &FHub;
    std::unique_ptr<callmonitor::TPhoneBook> FPhoneBook;
    std::unique_ptr<callmonitor::TCallerRating> FRating;
    std::unique_ptr<callmonitor::TCallLog> FCallLog;
    std::unique_ptr<callmonitor::TCallHistory> FCallHistory;
    std::unique_ptr<callmonitor::TCallRecorder> FCallRecorder;
    std::unique_ptr<callmonitor::TCallEvents> FCallEvents;
    std::unique_ptr<callmonitor::TCallMonitorConnection>
        FCallMonitor; // goes before the call handling
    std::unique_ptr<callmonitor::TOutageNotice> FOutageNotice;
    std::unique_ptr<status::TTrafficQuery> FTrafficQuery;
    std::unique_ptr<status::TPublicAddress> FPublicAddress;
    std::unique_ptr<status::TTrafficDisplay> FTrafficDisplay;
    status::TTrafficReplyFile FTrafficReply; // where the traffic query left the reply
    std::unique_ptr<status::TBoxInformation> FBoxInfo;
    std::unique_ptr<TMediaPause> FMediaPause;        // made at the first ring that pauses
    std::unique_ptr<callmonitor::TRouterDial> FDial; // with the router login
    std::unique_ptr<callmonitor::TRouterNames>
        FRouterNames; // first to go: it records the running time

    void OnCallSeen(const QString &event, const QString &connectionId);
    void OnDialFinished(const callmonitor::TDialOutcome &outcome);
};

} // namespace app
