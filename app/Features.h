#pragma once

#include "status/TrafficQuery.h"

#include <QObject>

class QDateTime;

#include <memory>

class TBoxInformation;
class TCallEvents;
class TCallLog;
class TCallMonitorConnection;
class TCallerRating;
class TPhoneBook;
class TPublicAddress;
class TRouterNames;
class TTrafficDisplay;
struct TConfiguration;
struct TTimeLimits;

namespace platform {
class TDesktop;
class THub;
struct TFolders;
} // namespace platform

// The program's features, built from the settings and the time limits. They see the window only
// as the hub and the desktop; the settings are read when a feature runs, so a test may set them
// after the features are built.
class TFeatures : public QObject {
    Q_OBJECT
public:
    TFeatures(const TConfiguration &config, const TTimeLimits &limits,
              const platform::TFolders &folders, platform::TDesktop &desktop, platform::THub &hub,
              QObject *parent = nullptr);
    ~TFeatures() override;

    // With a router login in a fritz_config.cfg that is private and that only the user can
    // change, in a program folder only the user can change: the router's names and the calls
    // missed while away (started when start-up is over). Without one, nothing of it exists.
    void SetUpRouterNames();
    // The call monitor is connected again after an outage that began at since: said in the
    // window, and with the router login the calls missed meanwhile are caught up.
    void ReportCallMonitorBack(const QDateTime &since);

    TPhoneBook &Phone() { return *FPhoneBook; }
    TCallerRating &Rating() { return *FRating; }
    TCallLog &Log() { return *FCallLog; }
    TCallEvents &Calls() { return *FCallEvents; }
    TCallMonitorConnection &CallMonitor() { return *FCallMonitor; }
    // The traffic query leaves the router's reply in a file; the display reads it from there
    // (the producer may still be writing it until then).
    void RunTrafficQuery();
    void ShowTraffic();
    TPublicAddress &Address() { return *FPublicAddress; }
    TBoxInformation &TBoxInfo() { return *FBoxInfo; }
    TRouterNames *Router() { return FRouterNames.get(); } // nullptr without the router login

private:
    const TConfiguration &FConfig;
    const TTimeLimits &FLimits;
    const platform::TFolders &FFolders;
    platform::THub &FHub;
    std::unique_ptr<TPhoneBook> FPhoneBook;
    std::unique_ptr<TCallerRating> FRating;
    std::unique_ptr<TCallLog> FCallLog;
    std::unique_ptr<TCallEvents> FCallEvents;
    std::unique_ptr<TCallMonitorConnection> FCallMonitor; // goes before the call handling
    std::unique_ptr<TTrafficQuery> FTrafficQuery;
    std::unique_ptr<TPublicAddress> FPublicAddress;
    std::unique_ptr<TTrafficDisplay> FTrafficDisplay;
    TTrafficReplyFile FTrafficReply; // where the traffic query left the reply
    std::unique_ptr<TBoxInformation> FBoxInfo;
    std::unique_ptr<TRouterNames> FRouterNames; // first to go: it records the running time
};
