#include "support/Configuration.h"

#include "platform/FileSafety.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {
const QString Main = QStringLiteral("MAIN");
} // namespace

QString ConfigurationPath() {
    return platform::ExeDir() + QStringLiteral("fritz_config.cfg");
}

bool IsSafeConfiguration() {
    const QString path = ConfigurationPath();
    return platform::IsSafeProgramFolder() &&
           (!platform::FileExists(path) || platform::IsSafeFile(path));
}

Configuration ReadConfigurationFile(const QString &path) {
    const platform::TIniFile ini(path);
    Configuration c;
    c.ip = ini.ReadString(Main, QStringLiteral("IP"), c.ip);
    c.port = ini.ReadInteger(Main, QStringLiteral("port"), c.port);
    c.telefon_path = ini.ReadString(Main, QStringLiteral("telefoncfg"), QString());
    c.warte = ini.ReadInteger(Main, QStringLiteral("WARTE"), 0);
    c.tellows_host = ini.ReadString(Main, QStringLiteral("tellows_host"), c.tellows_host);
    c.tellows_partner = ini.ReadString(Main, QStringLiteral("tellows_partner"), QString());
    c.tellows_apikey = ini.ReadString(Main, QStringLiteral("tellows_apikey"), QString());
    c.ipinfo_host = ini.ReadString(Main, QStringLiteral("ipinfo_host"), c.ipinfo_host);
    c.ipinfo_token = ini.ReadString(Main, QStringLiteral("ipinfo_token"), QString());
    c.ipinfo_apikey = ini.ReadString(Main, QStringLiteral("ipinfo_apikey"), QString());
    c.fritz_user = ini.ReadString(Main, QStringLiteral("fritz_user"), QString());
    c.fritz_password = ini.ReadString(Main, QStringLiteral("fritz_password"), QString());
    const QString country = ini.ReadString(Main, QStringLiteral("landesvorwahl"), QString());
    if (!country.trimmed().isEmpty()) // an empty value keeps the default
        c.landesvorwahl = country;
    c.vorwahl = ini.ReadString(Main, QStringLiteral("vorwahl"), QString());
    return c;
}

CallLogSettings ReadCallLogSettings(const QString &path) {
    const platform::TIniFile ini(path);
    CallLogSettings s;
    s.anrufen = ini.ReadString(Main, QStringLiteral("anrufen"), QString());
    s.vorwahl = ini.ReadString(Main, QStringLiteral("vorwahl"), QString());
    s.ZielPfad = ini.ReadString(Main, QStringLiteral("ZielPfad"), QString());
    return s;
}
