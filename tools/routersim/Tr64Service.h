// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The router's TR-064 interface as far as phone books and the call list go, on a TMiniHttpServer
// (the router's port 49000 serves it beside the UPnP control):
//
//   GET  /tr64desc.xml            device description; lists X_AVM-DE_OnTel and
//                                 LANConfigSecurity with their URLs
//   GET  /x_contactSCPD.xml       service description of X_AVM-DE_OnTel
//   POST /upnp/control/x_contact  SOAP: GetPhonebookList, GetPhonebook, GetCallList; HTTP digest
//                                 authentication (MD5, qop auth), 401 for a wrong login
//   GET  /lanconfigsecuritySCPD.xml          service description of LANConfigSecurity
//   POST /upnp/control/lanconfigsecurity     SOAP: X_AVM-DE_GetUserList, without a login (a
//                                            client finds the user to log in with there)
//   GET  /x_voipSCPD.xml          service description of X_VoIP
//   POST /upnp/control/x_voip     SOAP: X_AVM-DE_DialNumber (the dialling help), with the login;
//                                 with the dialling help off the router's fault 501, for a user
//                                 without the right 606
//   GET  /phonebook.lua?sid=..&pbid=N   phone book N (XML), with the session id of a login
//   GET  /calllist.lua?sid=..           the call list (XML)
//
// SOAP argument names are matched without regard to case, as the router does. Phone books and
// the call list come from files in the router's format, or are built in (invented data; the
// built-in call list is dated relative to the time of the request). Missed calls added while
// running stand at the top of the call list, newest first.

#include "tools/common/MiniHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace routersim {

// Parts of the interface that --tr64-stall and --tr64-malformed name.
extern const QStringList Tr64Parts; // description, scpd, control, phonebook, calllist

// The router's dialling help as its settings leave it.
enum class TDialHelp {
    On,        // dials
    Off,       // switched off: UPnP error 501 "Action Failed"
    Forbidden, // the user lacks the right: UPnP error 606 "Action Not Authorized"
};

struct TTr64Options {
    QString user;                 // empty: the router logs in with the password alone
    QString password;             // empty: no login is accepted
    QList<QByteArray> phonebooks; // one document per phone book; empty: the built-in one
    QByteArray call_list;         // empty: the built-in one
    QStringList stall;            // these parts read the request and never answer
    QStringList malformed;        // these parts answer with XML cut off in the middle
    TDialHelp dial_help = TDialHelp::On;
    // Told of every number dialled, on the server's thread.
    std::function<void(const QByteArray &number)> on_dial;
};

class TTr64Service {
public:
    explicit TTr64Service(TTr64Options options);
    ~TTr64Service();
    TTr64Service(const TTr64Service &) = delete;
    TTr64Service &operator=(const TTr64Service &) = delete;

    // Handlers run on the server's thread; the service guards its own state.
    void AddRoutes(TMiniHttpServer &server, const QString &logName);

    // A call that rang with nobody listening, dated now: a missed call (type 2) in the list.
    void AddMissedCall(const QByteArray &caller, const QByteArray &called);

    // The router's answer to an unknown path: 404 with a small HTML page.
    static TMiniHttpServer::TResponse NotFoundPage();

    // The built-in phone book and call list as the router would send them.
    static QByteArray BuiltInPhonebook();
    static QByteArray BuiltInCallList();

private:
    struct Impl;
    std::shared_ptr<Impl> FImpl;
};

} // namespace routersim
