#pragma once

#include "status/TrafficQuery.h"

#include <QObject>

class QDateTime;

#include <memory>

class BoxInformation;
class CallEvents;
class CallLog;
class CallMonitorConnection;
class CallerRating;
class PhoneBook;
class PublicAddress;
class RouterNames;
class TrafficDisplay;
struct Configuration;
struct TimeLimits;

namespace platform {
class Desktop;
class Hub;
struct TFolders;
} // namespace platform

// The program's features, built from the settings and the time limits. They see the window only
// as the hub and the desktop; the settings are read when a feature runs, so a test may set them
// after the features are built.
class TFeatures : public QObject {
    Q_OBJECT
public:
    TFeatures(const Configuration &config, const TimeLimits &limits,
              const platform::TFolders &folders, platform::Desktop &desktop, platform::Hub &hub,
              QObject *parent = nullptr);
    ~TFeatures() override;

    // With a router login in a fritz_config.cfg that is private and that only the user can
    // change, in a program folder only the user can change: the router's names and the calls
    // missed while away (started when start-up is over). Without one, nothing of it exists.
    void SetUpRouterNames();
    // The call monitor is connected again after an outage that began at since: said in the
    // window, and with the router login the calls missed meanwhile are caught up.
    void ReportCallMonitorBack(const QDateTime &since);

    PhoneBook &Phone() { return *FPhoneBook; }
    CallerRating &Rating() { return *FRating; }
    CallLog &Log() { return *FCallLog; }
    CallEvents &Calls() { return *FCallEvents; }
    CallMonitorConnection &CallMonitor() { return *FCallMonitor; }
    // The traffic query leaves the router's reply in a file; the display reads it from there
    // (the producer may still be writing it until then).
    void RunTrafficQuery();
    void ShowTraffic();
    PublicAddress &Address() { return *FPublicAddress; }
    BoxInformation &BoxInfo() { return *FBoxInfo; }
    RouterNames *Router() { return FRouterNames.get(); } // nullptr without the router login

private:
    const Configuration &FConfig;
    const TimeLimits &FLimits;
    const platform::TFolders &FFolders;
    platform::Hub &FHub;
    std::unique_ptr<PhoneBook> FPhoneBook;
    std::unique_ptr<CallerRating> FRating;
    std::unique_ptr<CallLog> FCallLog;
    std::unique_ptr<CallEvents> FCallEvents;
    std::unique_ptr<CallMonitorConnection> FCallMonitor; // goes before the call handling
    std::unique_ptr<TrafficQuery> FTrafficQuery;
    std::unique_ptr<PublicAddress> FPublicAddress;
    std::unique_ptr<TrafficDisplay> FTrafficDisplay;
    TTrafficReplyFile FTrafficReply; // where the traffic query left the reply
    std::unique_ptr<BoxInformation> FBoxInfo;
    std::unique_ptr<RouterNames> FRouterNames; // first to go: it records the running time
};
