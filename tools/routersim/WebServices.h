// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class TMiniHttpServer;

namespace routersim {

struct TTr64Options;
class TTr64Service;

// How the web side plays a router's settings and the services' accounts. The defaults are a
// router with everything on and services that take any key that is not empty.
struct TWebOptions {
    bool upnp_status = true; // off: the UPnP control answers 404, as with the router's setting off
    // When set, only these keys are accepted: a wrong one gets 401 (rating) or 403 (address).
    QString rating_partner;
    QString rating_apikey;
    QString address_token;
    QString address_apikey;
};

// The router's web side and the two outside web services, all invented test data:
//   UPnP port:  POST /igdupnp/control/WANCommonIFC1  SOAP reply with the traffic counters (404
//                                                    with the router's UPnP status off)
//   web port:   GET /cgi-bin/system_status           "-"-separated status text (uptime)
//               GET /jason_boxinfo.xml               box information, elements prefixed j
//               GET /json?token=...                  address lookup {"ip", "hostname"}
//   HTTPS port: GET /basic/num/<number>?xml=1&partner=..&apikey=..   caller rating XML
//               GET /json?ipgeo?apiKey=...           secure address lookup {"ip"}
//   TR-064 port: the router's TR-064 interface for phone books and the call list (TTr64Service.h);
//                on the UPnP port's server when both ports are the same, as on the router
class TWebServices {
public:
    explicit TWebServices(TWebOptions options = {});
    ~TWebServices();
    // A port of 0 leaves that server off. Throws std::runtime_error when a port cannot be taken.
    void Listen(const QString &address, quint16 upnpPort, quint16 webPort, quint16 httpsPort,
                const QString &certPath, const QString &keyPath);
    // After Listen. A port of 0 leaves TR-064 off. Throws std::runtime_error like Listen.
    void ListenTr64(const QString &address, quint16 port, TTr64Options options);
    // Into the TR-064 call list; false when TR-064 is off. Safe while its server runs.
    bool AddMissedCall(const QByteArray &caller, const QByteArray &called);

private:
    TWebOptions FOptions;
    std::unique_ptr<TMiniHttpServer> FUpnp, FWeb, FHttps, FTr64;
    std::unique_ptr<TTr64Service> FTr64Service;
    quint16 FUpnpPort = 0;
};

} // namespace routersim
