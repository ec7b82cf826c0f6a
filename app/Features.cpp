// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Features.h"

#include "app/MediaPause.h"

#include "callmonitor/CallEvents.h"
#include "callmonitor/CallHistory.h"
#include "callmonitor/CallLog.h"
#include "callmonitor/CallMonitorConnection.h"
#include "callmonitor/CallRecorder.h"
#include "callmonitor/CallerRating.h"
#include "callmonitor/OutageNotice.h"
#include "callmonitor/PhoneBook.h"
#include "callmonitor/RouterDial.h"
#include "callmonitor/RouterNames.h"
#include "platform/Hub.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "status/BoxInfo.h"
#include "status/PublicAddress.h"
#include "status/TrafficDisplay.h"
#include "status/TrafficQuery.h"
#include "support/Configuration.h"

#include <QDBusConnection>
#include <QDateTime>

#include <utility>

using namespace platform;
using namespace support;
using namespace callmonitor;
using namespace status;

namespace app {

namespace {
// Room for what the program says and a router's message of the longest kind.
constexpr qsizetype RouterFailureChars = 400;
} // namespace

TFeatures::TFeatures(const TConfiguration &config, const TTimeLimits &limits,
                     const platform::TFolders &folders, platform::TDesktop &desktop,
                     platform::THub &hub, QObject *parent)
    : QObject(parent), FConfig(config), FLimits(limits), FFolders(folders), FHub(hub) {
    FPhoneBook = std::make_unique<TPhoneBook>(config, folders);
    FRating = std::make_unique<TCallerRating>(config, limits, folders, desktop, hub);
    FCallLog = std::make_unique<TCallLog>(folders, desktop, hub);
    FCallEvents = std::make_unique<TCallEvents>(hub, *FPhoneBook, *FRating, *FCallLog);
    FCallRecorder = std::make_unique<TCallRecorder>([this](const THistoryCall &call) {
        if (FCallHistory)
            FCallHistory->Add(call);
    });
    FCallEvents->SetRecorder(FCallRecorder.get());
    FCallMonitor = std::make_unique<TCallMonitorConnection>(limits);
    FOutageNotice = std::make_unique<TOutageNotice>(hub, limits);
    FTrafficQuery = std::make_unique<TTrafficQuery>(config, limits, folders, desktop);
    FPublicAddress = std::make_unique<TPublicAddress>(config, limits, folders, hub);
    FTrafficDisplay = std::make_unique<TTrafficDisplay>(folders, hub);
    FBoxInfo = std::make_unique<TBoxInformation>(config, limits, hub);
    FCallEvents->SetCallObserver([this](const QString &event, const QString &connectionId) {
        OnCallSeen(event, connectionId);
    });
}

TFeatures::~TFeatures() = default;

void TFeatures::RunTrafficQuery() {
    FTrafficReply = FTrafficQuery->Run();
}

void TFeatures::ShowTraffic() {
    FTrafficDisplay->Show(FTrafficReply.Read());
}

void TFeatures::OpenCallHistory() {
    if (FCallHistory)
        return;
    QString notice;
    FCallHistory = TCallHistory::Open(FFolders.Data() + CallHistoryFile, notice);
    if (!notice.isEmpty())
        FHub.AddLogEntry(notice);
    if (FCallHistory)
        FCallHistory->SetNumberForm(TNumberNormalizer(FConfig.landesvorwahl, FConfig.vorwahl));
}

void TFeatures::SetUpRouterNames() {
    if (FConfig.fritz_password.isEmpty())
        return;
    // A login others could have written (to send it to a host of theirs), or a folder others can
    // change, with their cache of names and their record of calls: none of it is used (the box
    // at the end of start-up says so).
    if (!IsSafeConfiguration(FFolders.program))
        return;
    // Like ssh with a private key: a login that others can read is not used.
    const QString refusal = RouterLoginRefusal(ConfigurationPath(FFolders.program));
    if (!refusal.isEmpty()) {
        FHub.AddLogEntry(refusal);
        return;
    }
    TRouterNamesSettings s =
        TRouterNamesSettings::InFolders(FFolders.Cache(), FFolders.State(), FLimits);
    s.router.host = FConfig.ip;
    s.router.user = FConfig.fritz_user;
    s.router.password = FConfig.fritz_password;
    s.landesvorwahl = FConfig.landesvorwahl;
    s.vorwahl = FConfig.vorwahl;
    const TTr64Settings router = s.router; // the call back logs in as the names do
    FRouterNames = std::make_unique<TRouterNames>(std::move(s));
    // A failure may quote the router (a fault text, an element's name): one short line in the log.
    connect(FRouterNames.get(), &TRouterNames::Failure, this, [this](const QString &text) {
        FHub.AddLogEntry(platform::ShortLine(text, RouterFailureChars));
    });
    connect(FRouterNames.get(), &TRouterNames::MissedCalls, this,
            [this](const QStringList &entries, const QString &title, const QString &text) {
                for (const QString &entry : entries)
                    FHub.AddLogEntry(entry);
                TBalloonExtras extras;
                extras.category = QStringLiteral("call.unanswered");
                extras.actions.append({QStringLiteral("calllist"), QStringLiteral("Anrufliste"),
                                       [this] { emit CallListWanted(); }});
                FHub.Balloon(title, text, extras);
            });
    // Missed calls are named as ringing ones: fritz_telefon.cfg first. A phone book that cannot
    // be read leaves them without a name (a ringing call shows why).
    FRouterNames->SetNamer([this](const QString &number) {
        try {
            return FPhoneBook->Lookup(number);
        } catch (const std::exception &) {
            return QString();
        }
    });
    // The router's list brings the calls from before the program ran or while it was away.
    connect(FRouterNames.get(), &TRouterNames::CallListRead, this,
            [this](const QList<TRouterCall> &calls) {
                if (!FCallHistory)
                    return;
                try {
                    FCallHistory->Merge(HistoryCallsOf(calls));
                } catch (const EInOutError &e) {
                    FHub.AddLogEntry(e.Message());
                }
            });
    FPhoneBook->SetRouterNames(FRouterNames.get());
    FCallEvents->SetRouterNames(FRouterNames.get());

    FDial = std::make_unique<TRouterDial>(router);
    connect(FDial.get(), &TRouterDial::Finished, this, &TFeatures::OnDialFinished);
    FCallEvents->SetCallBack([this](const QString &number) { CallBack(number); });
}

bool TFeatures::CanCallBack() const {
    return FDial != nullptr;
}

void TFeatures::CallBack(const QString &number) {
    if (FDial)
        FDial->Dial(number);
}

void TFeatures::OnDialFinished(const TDialOutcome &outcome) {
    FHub.AddLogEntry(outcome.entry);
    if (!outcome.balloon_title.isEmpty())
        FHub.Balloon(outcome.balloon_title, outcome.balloon_text);
}

void TFeatures::SetMediaBus(const QDBusConnection &bus) {
    FMediaPause = std::make_unique<TMediaPause>(bus, FLimits.media_call_ms);
}

void TFeatures::OnCallSeen(const QString &event, const QString &connectionId) {
    if (event == QLatin1String("RING")) {
        // Read when the phone rings, as the settings window may have changed it.
        if (!FConfig.medienpause)
            return;
        if (!FMediaPause)
            SetMediaBus(QDBusConnection::sessionBus());
        FMediaPause->OnRing(connectionId);
    } else if (FMediaPause) {
        FMediaPause->OnCallEnded(connectionId);
    }
}

void TFeatures::ReportCallMonitorOutage(const QDateTime &since, int socketError,
                                        bool neverConnected) {
    FOutageNotice->OnOutageStarted(since, socketError, neverConnected);
}

void TFeatures::ReportCallMonitorBack(const QDateTime &since) {
    FOutageNotice->OnOutageEnded(since);
}

void TFeatures::OnCallMonitorConnected() {
    FCallEvents->ForgetOpenCalls();
    // Started before the network was up: the names were not read, and the calls caught up
    // would come without them.
    if (FRouterNames)
        FRouterNames->RetryFailedRefresh();
}

void TFeatures::CatchUpMissedCalls(const QDateTime &since) {
    if (FRouterNames)
        FRouterNames->CatchUp(since);
}

} // namespace app
