#pragma once

#include <QString>

#include <memory>

class MiniHttpServer;

namespace routersim {

// The router's web side and the two outside web services, all invented test data:
//   UPnP port:  POST /igdupnp/control/WANCommonIFC1  SOAP reply with the traffic counters
//   web port:   GET /cgi-bin/system_status           "-"-separated status text (uptime)
//               GET /jason_boxinfo.xml               box information, elements prefixed j
//               GET /json?token=...                  address lookup {"ip", "hostname"}
//   HTTPS port: GET /basic/num/<number>?xml=1&partner=..&apikey=..   caller rating XML
//               GET /json?ipgeo?apiKey=...           secure address lookup {"ip"}
class WebServices {
public:
    WebServices();
    ~WebServices();
    // A port of 0 leaves that server off. Throws std::runtime_error when a port cannot be taken.
    void Listen(const QString &address, quint16 upnpPort, quint16 webPort, quint16 httpsPort,
                const QString &certPath, const QString &keyPath);

private:
    std::unique_ptr<MiniHttpServer> FUpnp, FWeb, FHttps;
};

} // namespace routersim
