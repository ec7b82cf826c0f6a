// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// lumora-routersim: a stand-in for the router and the two web services, for tests and the demo.
//
//   lumora-routersim [--address 127.0.0.1] [--script calls.txt] [--broadcast]
//                    [--callmonitor-port 1012]
//                    [--upnp-port 49000] [--web-port 80]
//                    [--https-port 443 --cert server.pem --key server.key]
//                    [--tr64-port 49000] [--tr64-user NAME] [--tr64-password PASSWORD]
//                    [--phonebook FILE]... [--calllist FILE]
//                    [--tr64-stall PART]... [--tr64-malformed PART]...
//                    [--no-upnp-status] [--rating-partner ID --rating-apikey KEY]
//                    [--address-token TOKEN] [--address-apikey KEY]
//                    [--dial-help on|off|forbidden]
//
// It listens on one loopback address only. A port of 0 switches that service off. TR-064 shares
// the UPnP port's server when both ports are the same (the default, as on the router). Without
// --tr64-password no TR-064 login is accepted. PART is one of description, scpd, control,
// phonebook, calllist (see TTr64Service.h). With --broadcast the call script plays once from the
// start to every client connected at each moment, and a RING with no client goes into the
// TR-064 call list as missed (TCallMonitorServer.h). A number dialled through TR-064 (the
// dialling help) is logged and played on the call monitor as CALL, CONNECT and DISCONNECT;
// --dial-help off or forbidden refuses it as a router does with the dialling help switched off or
// for a user without the right. Once every service listens it prints "ready"
// on stdout and takes commands on stdin (ControlChannel.h); a fault in the options or the script
// ends it with exit code 2 before that. The call script format is described in TCallScript.h.
// --no-upnp-status plays a router whose status over UPnP is switched off. The services take any
// key that is not empty, unless their keys are given: then only those.

#include "tools/routersim/CallMonitorServer.h"
#include "tools/routersim/CallScript.h"
#include "tools/routersim/ControlChannel.h"
#include "tools/routersim/Log.h"
#include "tools/routersim/Tr64Service.h"
#include "tools/routersim/WebServices.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>

#include <cstdio>
#include <memory>

namespace {

// Rejects text that is not a number as well as values such as 70000, which the cast to quint16
// would otherwise turn silently into 4464. A result of 0 is valid and means the service stays off.
quint16 PortOption(const QCommandLineParser &parser, const QString &name) {
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    if (!ok || value > 65535)
        throw std::runtime_error(
            QStringLiteral("--%1 must be a port number, 0 for off").arg(name).toStdString());
    return quint16(value);
}

// Returns the whole file as raw bytes, without checking that it is XML. An empty --calllist file
// gives an empty array, which the TR-064 options take to mean the built-in list.
QByteArray ReadOptionFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// Collects every use of a repeatable option and compares each value exactly, case included. One
// unknown name is enough to throw, with the accepted names in the message; an option that was not
// given yields an empty list.
QStringList PartsOption(const QCommandLineParser &parser, const QString &name) {
    const QStringList parts = parser.values(name);
    for (const QString &part : parts)
        if (!routersim::Tr64Parts.contains(part))
            throw std::runtime_error(QStringLiteral("--%1 takes one of: %2")
                                         .arg(name, routersim::Tr64Parts.join(QStringLiteral(", ")))
                                         .toStdString());
    return parts;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-routersim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates the router (call monitor, UPnP traffic counters, status "
                       "pages) and the caller-rating and address services on one loopback "
                       "address."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
         QStringLiteral("addr"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("script"),
         QStringLiteral("Call script played to each call monitor client."), QStringLiteral("file")},
        {QStringLiteral("broadcast"),
         QStringLiteral("Play the call script once from the start to every client connected at "
                        "each moment; a RING with no client goes into the call list as missed.")},
        {QStringLiteral("callmonitor-port"), QStringLiteral("Call monitor port."),
         QStringLiteral("port"), QStringLiteral("1012")},
        {QStringLiteral("upnp-port"), QStringLiteral("UPnP control port (traffic counters)."),
         QStringLiteral("port"), QStringLiteral("49000")},
        {QStringLiteral("web-port"),
         QStringLiteral("Plain HTTP port: status pages and the address lookup."),
         QStringLiteral("port"), QStringLiteral("80")},
        {QStringLiteral("https-port"),
         QStringLiteral("HTTPS port: caller rating and the secure address lookup; needs --cert "
                        "and --key."),
         QStringLiteral("port"), QStringLiteral("443")},
        {QStringLiteral("cert"), QStringLiteral("PEM server certificate (chain after the leaf)."),
         QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("PEM private key of the certificate."),
         QStringLiteral("file")},
        {QStringLiteral("tr64-port"),
         QStringLiteral("TR-064 port (phone books, call list); shares the UPnP server when equal."),
         QStringLiteral("port"), QStringLiteral("49000")},
        {QStringLiteral("tr64-user"),
         QStringLiteral("TR-064 user name; empty for a login with the password alone."),
         QStringLiteral("name")},
        {QStringLiteral("tr64-password"),
         QStringLiteral("TR-064 password; without it no login is accepted."),
         QStringLiteral("password")},
        {QStringLiteral("phonebook"),
         QStringLiteral("A phone book in the router's XML format; repeat for more (ids 0, 1, ...). "
                        "Without it, a built-in one."),
         QStringLiteral("file")},
        {QStringLiteral("calllist"),
         QStringLiteral("The call list in the router's XML format. Without it, a built-in one "
                        "dated relative to now."),
         QStringLiteral("file")},
        {QStringLiteral("tr64-stall"),
         QStringLiteral("Never answer this TR-064 part (repeatable)."), QStringLiteral("part")},
        {QStringLiteral("tr64-malformed"),
         QStringLiteral("Answer this TR-064 part with XML cut off (repeatable)."),
         QStringLiteral("part")},
        {QStringLiteral("no-upnp-status"),
         QStringLiteral("The router's status over UPnP is switched off: its control answers 404.")},
        {QStringLiteral("rating-partner"),
         QStringLiteral("The only partner id the rating service accepts (else 401)."),
         QStringLiteral("id")},
        {QStringLiteral("rating-apikey"),
         QStringLiteral("The only API key the rating service accepts (else 401)."),
         QStringLiteral("key")},
        {QStringLiteral("address-token"),
         QStringLiteral("The only token the address lookup accepts (else 403)."),
         QStringLiteral("token")},
        {QStringLiteral("address-apikey"),
         QStringLiteral("The only API key the secure address lookup accepts (else 403)."),
         QStringLiteral("key")},
        {QStringLiteral("dial-help"),
         QStringLiteral("The dialling help: on (dials), off (refused, as switched off), forbidden "
                        "(refused, the user lacks the right)."),
         QStringLiteral("state"), QStringLiteral("on")},
    });
    parser.process(app);

    std::unique_ptr<routersim::TCallMonitorServer> callMonitor;
    std::unique_ptr<routersim::TWebServices> web;
    try {
        const QHostAddress address(parser.value(QStringLiteral("address")));
        // Never reachable from another machine.
        if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback())
            throw std::runtime_error("--address must be a 127.x.x.x address");

        const quint16 callPort = PortOption(parser, QStringLiteral("callmonitor-port"));
        const quint16 upnpPort = PortOption(parser, QStringLiteral("upnp-port"));
        const quint16 webPort = PortOption(parser, QStringLiteral("web-port"));
        quint16 httpsPort = PortOption(parser, QStringLiteral("https-port"));
        const QString cert = parser.value(QStringLiteral("cert"));
        const QString key = parser.value(QStringLiteral("key"));
        if (cert.isEmpty() != key.isEmpty())
            throw std::runtime_error("--cert and --key go together");
        if (cert.isEmpty())
            httpsPort = 0;

        routersim::TCallScript script;
        if (parser.isSet(QStringLiteral("script")))
            script = routersim::TCallScript::Load(parser.value(QStringLiteral("script")));

        if (callPort != 0) {
            callMonitor = std::make_unique<routersim::TCallMonitorServer>(
                std::move(script), parser.isSet(QStringLiteral("broadcast"))
                                       ? routersim::TCallMonitorServer::TPlayback::Broadcast
                                       : routersim::TCallMonitorServer::TPlayback::PerClient);
            callMonitor->Listen(address, callPort);
        }
        const quint16 tr64Port = PortOption(parser, QStringLiteral("tr64-port"));
        routersim::TTr64Options tr64;
        tr64.user = parser.value(QStringLiteral("tr64-user"));
        tr64.password = parser.value(QStringLiteral("tr64-password"));
        for (const QString &file : parser.values(QStringLiteral("phonebook")))
            tr64.phonebooks.append(ReadOptionFile(file));
        if (parser.isSet(QStringLiteral("calllist")))
            tr64.call_list = ReadOptionFile(parser.value(QStringLiteral("calllist")));
        tr64.stall = PartsOption(parser, QStringLiteral("tr64-stall"));
        tr64.malformed = PartsOption(parser, QStringLiteral("tr64-malformed"));
        const QString dialHelp = parser.value(QStringLiteral("dial-help"));
        if (dialHelp == QLatin1String("off"))
            tr64.dial_help = routersim::TDialHelp::Off;
        else if (dialHelp == QLatin1String("forbidden"))
            tr64.dial_help = routersim::TDialHelp::Forbidden;
        else if (dialHelp != QLatin1String("on"))
            throw std::runtime_error("--dial-help takes one of: on, off, forbidden");
        if (callMonitor)
            // From the server's thread to the call monitor's.
            tr64.on_dial = [server = callMonitor.get()](const QByteArray &number) {
                QMetaObject::invokeMethod(
                    server, [server, number] { server->PlayDial(number); }, Qt::QueuedConnection);
            };

        routersim::TWebOptions webOptions;
        webOptions.upnp_status = !parser.isSet(QStringLiteral("no-upnp-status"));
        webOptions.rating_partner = parser.value(QStringLiteral("rating-partner"));
        webOptions.rating_apikey = parser.value(QStringLiteral("rating-apikey"));
        webOptions.address_token = parser.value(QStringLiteral("address-token"));
        webOptions.address_apikey = parser.value(QStringLiteral("address-apikey"));
        web = std::make_unique<routersim::TWebServices>(std::move(webOptions));
        web->Listen(address.toString(), upnpPort, webPort, httpsPort, cert, key);
        web->ListenTr64(address.toString(), tr64Port, std::move(tr64));
        if (callMonitor)
            callMonitor->SetMissedCallSink(
                [services = web.get()](const QByteArray &caller, const QByteArray &called) {
                    return services->AddMissedCall(caller, called);
                });
        routersim::Log(QStringLiteral("listening on %1: call monitor %2, UPnP %3, web %4, "
                                      "HTTPS %5, TR-064 %6 (0 = off)")
                           .arg(address.toString())
                           .arg(callPort)
                           .arg(upnpPort)
                           .arg(webPort)
                           .arg(httpsPort)
                           .arg(tr64Port));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumora-routersim: %s\n", e.what());
        return 2;
    }

    routersim::TControlChannel control(callMonitor.get());
    std::printf("ready\n");
    std::fflush(stdout);
    control.Start();
    return app.exec();
}
