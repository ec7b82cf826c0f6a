// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Names from the router's phone books and the calls missed while the program was away, over
// TR-064. Opt-in: the hub makes a TRouterNames only when fritz_config.cfg holds a router login and
// is private to the user (RouterLoginRefusal).
//
//   TRouterNames names(TRouterNamesSettings::InFolder(programFolder) + host and login);
//   connect(&names, &TRouterNames::failure, hub, &Hub::AddLogEntry);
//   connect(&names, &TRouterNames::missedCalls, hub, ...);   // entries and one balloon
//   names.Start();                                         // when start-up is over
//   names.Lookup(number);                                  // never waits
//   names.CatchUp(since);                                  // the call monitor is back
//
// The network work, the parsing and the matching of missed calls run on a worker thread of its
// own with its own libcurl handles; the new phone book reaches the user-interface thread only
// through a queued signal and then replaces the old one there, so a lookup never waits and no
// lookup state is shared between threads. What a refresh takes is bounded by
// TRouterNamesLimits, and ending the program cancels it within a moment wherever it is.

#include "callmonitor/MissedCalls.h"
#include "callmonitor/NumberForm.h"
#include "callmonitor/RouterPhoneBook.h"
#include "support/TimeLimits.h"
#include "support/Tr64Client.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace callmonitor {

struct TRouterNamesSettings {
    support::TTr64Settings router; // host, port (49000), login, time and size limits
    QString landesvorwahl = QStringLiteral("49");
    QString vorwahl;
    QString cache_path; // the router's names, kept for the next start
    QString state_path; // when the program last ran, the calls seen live
    int refresh_interval_ms = support::TTimeLimits{}.router_refresh_ms;
    int running_interval_ms =
        support::TTimeLimits{}.router_running_ms; // how often "still running" is recorded
    // The state file is written at most this often.
    int state_save_interval_ms = support::TTimeLimits{}.router_state_save_ms;
    // The call list is read once more this long after a catch-up (a call still ringing then),
    // and this long after a call ended whose ringing was not seen.
    int recheck_ms = support::TTimeLimits{}.catch_up_recheck_ms;
    int unknown_call_check_ms = support::TTimeLimits{}.unknown_call_check_ms;
    TRouterNamesLimits limits;

    // Settings with both files in the program folder (folder ends with "/" or not), and the
    // router's time limits and intervals from limits.
    static TRouterNamesSettings
    InFolder(const QString &folder, const support::TTimeLimits &limits = support::TTimeLimits{});
    // The cache in cacheFolder, the state file in stateFolder.
    static TRouterNamesSettings InFolders(const QString &cacheFolder, const QString &stateFolder,
                                          const support::TTimeLimits &limits);
};

// The file names in the program folder.
extern const QString RouterNamesCacheFile; // "fritz_telefon_router.cache"
extern const QString RouterNamesStateFile; // "fritz_anrufe.state"

// The event-log text when fritz_config.cfg at configPath may be read by others, so that its
// login is not used; empty when the file is private to the user.
QString RouterLoginRefusal(const QString &configPath);

struct TRouterNamesResult;
class TRouterNamesWorker;

class TRouterNames : public QObject {
    Q_OBJECT
public:
    // Reads the state file and starts loading the cache file (on the worker): names from the
    // last run are there within milliseconds, before Start and without the router.
    explicit TRouterNames(TRouterNamesSettings settings, QObject *parent = nullptr);
    // Records the running time, cancels a transfer in flight and ends the worker.
    ~TRouterNames() override;

    // After start-up: reads the phone books and, once, the missed calls now, then the phone books
    // again every refresh interval.
    void Start();
    // Reads the phone books again now, as the refresh interval does (nothing when one is under
    // way); with the missed calls when they are still to be asked about.
    void Refresh();
    // The call monitor is connected again after a break; it was last known alive at `since`:
    // the calls the router's call list shows as missed since then are reported as those at
    // start-up are, and the list is read once more recheck_ms later (a call that was still
    // ringing when the connection came back is listed only when it ends). A call already
    // reported or seen ringing is not reported again. Before Start, the start-up's own question
    // covers the span.
    void CatchUp(const QDateTime &since);
    // A call ended whose ringing the call monitor did not show (it rang across a break): the
    // call list is read once more, unknown_call_check_ms later, over the last span asked about.
    void OnUnknownCallEnded();
    // After Start: reads the phone books again now when the last reading failed (the program
    // started before the network), with the missed calls still to be asked about.
    void RetryFailedRefresh();

    // The router's name of a number: written as in a phone book first, then in the normal form.
    QString Lookup(QStringView number) const;
    qsizetype NumberCount() const;
    // The normal form in use (landesvorwahl and vorwahl of the settings).
    const TNumberNormalizer &Normalizer() const { return FNormalizer; }

    // A ringing call the call monitor reported (its date field as the router writes it, the
    // caller's number and the own number called): it is never reported as missed. One without
    // the caller's number is matched by its time and own number.
    void NoteLiveCall(const QString &date, const QString &number, const QString &own = {});

    // How missed calls are named; the hub passes its full lookup (fritz_telefon.cfg first).
    // Without one, the router's names are used.
    void SetNamer(std::function<QString(const QString &)> namer);

    // Records that the program is running now (also done every running interval and at the end).
    void RecordRunning();

signals:
    // A new set of names is in use (from the cache file or the router).
    void NamesChanged(qsizetype numbers);
    // A refresh failed; said once until a refresh succeeds (the same failure repeated is not
    // said again). The text names the cause and never the password.
    void Failure(const QString &eventLogText);
    // A refresh has ended, after the signals above that it brings.
    void RefreshFinished(bool succeeded);
    // The call list was read (at start-up, at a catch-up and when it is read again): its newest
    // calls of every type, in the list's order (newest first), for the history.
    void CallListRead(const QList<callmonitor::TRouterCall> &calls);
    // A catch-up (the call list alone) has ended, after the signals it brings.
    void CatchUpFinished(bool succeeded);
    // The calls missed while the program was away or not connected: one event-log entry each up
    // to the limit, one for the rest, one balloon.
    void MissedCalls(const QStringList &entries, const QString &balloonTitle,
                     const QString &balloonText);

private:
    TRouterNamesSettings FSettings;
    TNumberNormalizer FNormalizer;
    std::shared_ptr<const TRouterPhoneBook> FBook; // user-interface thread only
    TMissedCallsState FState;
    std::function<QString(const QString &)> FNamer;
    QString FLastFailure; // key of the failure said last; empty after a success
    QString FStateError;  // why the state file could not be read, said at Start
    bool FStarted = false;
    bool FBooksFailed = false;      // the last reading of the phone books failed
    bool FRetryIfBooksFail = false; // the reading under way is read again when it fails
    QDateTime FLastSpanSince;       // the start of the last span asked about
    QTimer FRecheckTimer;
    QTimer FUnknownCallTimer;
    bool FBusy = false;         // a job is with the worker
    bool FBusyBooks = false;    // and it reads the phone books
    bool FCallsPending = false; // a catch-up waits for the job under way
    bool FBooksPending = false; // a refresh waits for the catch-up under way
    quint64 FGeneration = 0;    // grows with every span added to the one still to ask about
    std::atomic<bool> FCancel{false};
    QThread FThread;
    std::unique_ptr<TRouterNamesWorker> FWorker;
    QTimer FRefreshTimer;
    QTimer FRunningTimer;
    QTimer FSaveTimer;
    QElapsedTimer FLastSave;
    bool FStateDirty = false;

    void Run(bool phoneBooks, bool callList);
    void Ask(const QDateTime &since);
    void AskAgain();
    void OnResult(const std::shared_ptr<const TRouterNamesResult> &result);
    // Returns how many were reported.
    qsizetype ReportMissedCalls(TMissedCallsFound found);
    void Report(const QString &key, const QString &text);
    void SaveStateSoon();
    void SaveState();
};

} // namespace callmonitor
