// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Configuration.h"

#include "platform/FileSafety.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QHash>

#include <functional>

using namespace platform;

namespace support {

namespace {
const QString Main = QStringLiteral("MAIN");
} // namespace

// The name is appended as it is, so programDir must already end with a separator.
QString ConfigurationPath(const QString &programDir) {
    return programDir + QStringLiteral("fritz_config.cfg");
}

// The folder is checked first and decides alone when there is no file: a missing configuration
// passes in a folder that passes. An existing file has to pass its own check as well.
bool IsSafeConfiguration(const QString &programDir) {
    const QString path = ConfigurationPath(programDir);
    return platform::IsSafeProgramFolder(programDir) &&
           (!platform::FileExists(path) || platform::IsSafeFile(path));
}

TConfiguration ReadConfigurationFile(const QString &path) {
    return ReadConfiguration(platform::TIniFile(path));
}

TConfiguration ReadConfigurationText(const QByteArray &text) {
    return ReadConfiguration(platform::TIniFile::OfText(text));
}

TConfiguration ReadConfiguration(const platform::TIniFile &ini) {
    TConfiguration c;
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
    c.medienpause = ini.ReadInteger(Main, QStringLiteral("medienpause"), 0) != 0;
    return c;
}

TCallLogSettings ReadCallLogSettings(const QString &path) {
    const platform::TIniFile ini(path);
    TCallLogSettings s;
    s.anrufen = ini.ReadString(Main, QStringLiteral("anrufen"), QString());
    s.vorwahl = ini.ReadString(Main, QStringLiteral("vorwahl"), QString());
    s.ziel_pfad = ini.ReadString(Main, QStringLiteral("ZielPfad"), QString());
    return s;
}

QStringList ApplyTimeLimitsSetting(TTimeLimits &limits, const QString &setting) {
    const QHash<QString, std::function<void(long)>> fields = {
        {QStringLiteral("http.connectMs"), [&](long v) { limits.http.connect_ms = v; }},
        {QStringLiteral("http.readMs"), [&](long v) { limits.http.read_ms = v; }},
        {QStringLiteral("http.totalMs"), [&](long v) { limits.http.total_ms = v; }},
        {QStringLiteral("tlsConnectMs"), [&](long v) { limits.tls_connect_ms = v; }},
        {QStringLiteral("tlsReadMs"), [&](long v) { limits.tls_read_ms = v; }},
        {QStringLiteral("reconnectFirstMs"), [&](long v) { limits.reconnect_first_ms = int(v); }},
        {QStringLiteral("reconnectMaxMs"), [&](long v) { limits.reconnect_max_ms = int(v); }},
        {QStringLiteral("callMonitorConnectMs"),
         [&](long v) { limits.call_monitor_connect_ms = int(v); }},
        {QStringLiteral("keepAliveIdleS"), [&](long v) { limits.keep_alive_idle_s = int(v); }},
        {QStringLiteral("keepAliveIntervalS"),
         [&](long v) { limits.keep_alive_interval_s = int(v); }},
        {QStringLiteral("keepAliveProbes"), [&](long v) { limits.keep_alive_probes = int(v); }},
        {QStringLiteral("outageNoticeMs"), [&](long v) { limits.outage_notice_ms = int(v); }},
        {QStringLiteral("outageQuietMs"), [&](long v) { limits.outage_quiet_ms = int(v); }},
        {QStringLiteral("catchUpRecheckMs"), [&](long v) { limits.catch_up_recheck_ms = int(v); }},
        {QStringLiteral("unknownCallCheckMs"),
         [&](long v) { limits.unknown_call_check_ms = int(v); }},
        {QStringLiteral("siblingReplyWaitMs"),
         [&](long v) { limits.sibling_reply_wait_ms = int(v); }},
        {QStringLiteral("processWaitMs"), [&](long v) { limits.process_wait_ms = int(v); }},
        {QStringLiteral("memoryReleaseMs"), [&](long v) { limits.memory_release_ms = int(v); }},
        {QStringLiteral("routerConnectMs"), [&](long v) { limits.router_connect_ms = v; }},
        {QStringLiteral("routerReadMs"), [&](long v) { limits.router_read_ms = v; }},
        {QStringLiteral("routerTotalMs"), [&](long v) { limits.router_total_ms = v; }},
        {QStringLiteral("routerRefreshMs"), [&](long v) { limits.router_refresh_ms = int(v); }},
        {QStringLiteral("routerRunningMs"), [&](long v) { limits.router_running_ms = int(v); }},
        {QStringLiteral("routerStateSaveMs"),
         [&](long v) { limits.router_state_save_ms = int(v); }},
        {QStringLiteral("checkMs"), [&](long v) { limits.check_ms = int(v); }},
    };
    QStringList faults;
    for (const QString &item : setting.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        const QString name = item.left(eq).trimmed();
        bool ok = false;
        const long value = eq < 0 ? 0 : item.mid(eq + 1).trimmed().toLong(&ok);
        const auto field = fields.constFind(name);
        if (field == fields.cend() || !ok || value < 1 || value > 24L * 3600 * 1000)
            faults << item.trimmed();
        else
            (*field)(value);
    }
    return faults;
}

} // namespace support
