// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A TR-064 client for the router's LAN interface: plain HTTP (port 49000 by default), the device
// description at /tr64desc.xml, SOAP actions with HTTP digest authentication (libcurl answers the
// router's challenge; basic authentication is never sent).
//
//   TTr64Client router(settings);
//   for (int id : router.PhonebookIds())
//       QByteArray xml = router.FetchList(router.PhonebookUrl(id));
//
// The control URL of a service is taken from the device description, never assumed. Replies
// have a size limit: 1 MiB for descriptions and SOAP replies, 32 MiB for phone books and call
// lists. Every failure throws ETr64Error; its message never holds the password, nor the session
// id that the router puts into the phone book and call list addresses. It is one short plain
// line: what the router says in it (a fault description, a status line, an address) is cut
// short, with its control characters blanked.

#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "support/CurlRequest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>

namespace support {

struct TTr64Settings {
    QString host;         // the router's address or host name
    quint16 port = 49000; // plain HTTP
    QString user;         // empty for a router that logs in with the password alone
    QString password;
    long connect_timeout_ms = TTimeLimits{}.router_connect_ms;
    long read_timeout_ms = TTimeLimits{}.router_read_ms;   // the longest wait for data
    long total_timeout_ms = TTimeLimits{}.router_total_ms; // one request as a whole
    qsizetype max_reply_bytes = support::DefaultMaxReplyBytes;
    qsizetype max_list_bytes = qsizetype(32) << 20;
    const std::atomic<bool> *cancel = nullptr; // set from another thread: requests end soon
};

class ETr64Error : public platform::Exception {
public:
    enum class TKind {
        Unreachable, // no connection, broken transfer, unexpected HTTP status
        Timeout,
        NotOffered, // no TR-064, the service or the call list switched off
        Login,      // user name or password refused
        NotAllowed, // the user lacks the right for the action
        Fault,      // any other SOAP fault
        BadReply,   // not XML, or not what the action returns
        TooLarge,
        Cancelled,
    };
    // The message is kept to one plain line of at most MaxMessageChars: it goes to the event log
    // and may carry what the router said.
    ETr64Error(TKind kind, const QString &message)
        : platform::Exception(platform::ShortLine(message, MaxMessageChars)), FKind(kind) {}
    static constexpr qsizetype MaxMessageChars = 300;
    TKind GetKind() const { return FKind; }

private:
    TKind FKind;
};

class TTr64Client {
public:
    // The phone books and the call list.
    static const QString OnTelService; // "urn:dslforum-org:service:X_AVM-DE_OnTel:1"
    // Telephony, for the dialling help.
    static const QString VoIPService; // "urn:dslforum-org:service:X_VoIP:1"

    explicit TTr64Client(TTr64Settings settings);

    // "http://host:port"
    QString BaseUrl() const;
    // The control URL of a service as the device description gives it (read once per client).
    QString ControlUrl(const QString &serviceType);
    // A SOAP action; its out arguments by name.
    QMap<QString, QString> Call(const QString &serviceType, const QString &action,
                                const QList<QPair<QString, QString>> &arguments = {});
    // A document the router offers by address (a phone book, the call list). Only its path and
    // query are used, on the router's own address and port: the host part may be a name such as
    // fritz.box that does not resolve here, and the login never goes to another host.
    QByteArray FetchList(const QString &url);

    // X_AVM-DE_OnTel: the ids of the phone books, a phone book's address, the call list's.
    QList<int> PhonebookIds();
    QString PhonebookUrl(int id);
    QString CallListUrl();
    // X_VoIP: the router rings the phone chosen for its dialling help and then dials number.
    // A router with the dialling help off answers with a fault (Fault), one whose user lacks the
    // right with 606 (NotAllowed).
    void DialNumber(const QString &number);

private:
    TTr64Settings FSettings;
    bool FHaveDescription = false;
    QByteArray FDescription;

    // A request to the router: its time limits, plain HTTP, digest login, cancel flag.
    support::TCurlSettings TCurlSettings(qsizetype limit) const;
    QByteArray Get(const QString &url, qsizetype limit);
    QString OnRouter(const QString &url) const;
};

} // namespace support
