// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A call back through the router's dialling help (TR-064, X_VoIP X_AVM-DE_DialNumber): the
// router rings the phone chosen for its dialling help and, once it is picked up, dials the
// number. Only with the router login, as the router's names.
//
//   TRouterDial dial(routerSettings);
//   connect(&dial, &TRouterDial::Finished, ...);   // one outcome per Dial
//   dial.Dial(QStringLiteral("030123456"));        // never waits
//
// The request runs on a thread of its own (started at the first call back) with its own libcurl
// handle; the outcome comes back by a queued signal. Ending the program cancels a request in
// flight within a moment.

#include "support/Tr64Client.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace callmonitor {

// What one call back came to, as the user is told: an event-log entry always, a balloon when it
// did not work (an empty title: none).
struct TDialOutcome {
    QString number;
    bool dialled = false;
    QString entry;
    QString balloon_title;
    QString balloon_text;
};

// The outcome of dialling number: error is null when the router took the request.
TDialOutcome DialOutcomeOf(const QString &number, const support::ETr64Error *error);

// The number as the router dials it: digits, a leading "+", and "*" and "#" for its codes;
// blanks and the usual separators dropped. Empty when nothing dialable is left.
QString DialableNumber(const QString &number);

class TRouterDialWorker;

class TRouterDial : public QObject {
    Q_OBJECT
public:
    explicit TRouterDial(support::TTr64Settings router, QObject *parent = nullptr);
    ~TRouterDial() override;

    // Asks the router to dial number (see DialableNumber); a number with nothing to dial
    // finishes at once, as a failure.
    void Dial(const QString &number);

signals:
    void Finished(const callmonitor::TDialOutcome &outcome);

private:
    support::TTr64Settings FRouter;
    std::atomic<bool> FCancel{false};
    QThread FThread;
    std::unique_ptr<TRouterDialWorker> FWorker;
};

} // namespace callmonitor

Q_DECLARE_METATYPE(callmonitor::TDialOutcome)
