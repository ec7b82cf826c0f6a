// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic query at start-up: a producer leaves the router's SOAP reply in fritz_test.txt.
#include "status/TrafficQuery.h"

#include "platform/Desktop.h"
#include "platform/Errors.h"
#include "platform/FileSafety.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TextFile.h"
#include "status/TrafficDisplay.h"

#include <QFile>

using namespace platform;
using namespace support;

namespace status {

namespace {

const QString ScriptName = QStringLiteral("fritz_traffic.cmd");
const QString Sibling = QStringLiteral("Verdanic.exe");
const QString PowerShellScript = QStringLiteral("Fritzbox.ps1");
// Far more than the one line needs: anything longer is not the program's.
constexpr qint64 MaxScriptBytes = 64 * 1024;

// Writes the script only when no file of that name exists, never through a link: an existing
// script is the user's and stays untouched.
void CreateScript(const QString &path, const QString &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(platform::ToSystemEncoding(text)) < 0 || !file.flush())
        throw EInOutError(QStringLiteral("E/A-Fehler bei %1: %2").arg(path, file.errorString()));
    file.close();
}

// A script the program wrote for another router host is written again for host, in one step;
// one the user changed stays untouched, and so does anything but a regular file at path (a link
// is neither followed nor replaced).
void FollowRouterHost(const QString &path, const QString &host) {
    std::optional<QByteArray> bytes;
    try {
        bytes = platform::ReadRegularFile(path, MaxScriptBytes, TLinks::Refuse);
    } catch (const EDataFileError &) {
        return;
    }
    if (!bytes)
        return;
    const std::optional<QString> written = TrafficScriptHost(*bytes);
    if (!written || *written == host)
        return;
    platform::ReplaceFile(path, platform::ToSystemEncoding(TrafficScriptLine(host) + CRLF));
}

} // namespace

const QString TrafficReplyName = QStringLiteral("fritz_test.txt");

QString TTrafficReplyFile::Read() const {
    return ReadTrafficReply(path);
}

QString BuildPowerShellParams(const QString &exeDir) {
    return QStringLiteral("\"-Command\" \"if((Get-ExecutionPolicy ) -ne 'AllSigned'){ "
                          "Set-ExecutionPolicy -Scope Process Bypass }; & '") +
           exeDir + PowerShellScript + QStringLiteral("'") + QStringLiteral(" >") +
           TrafficReplyName + u'"';
}

QString TrafficScriptLine(const QString &host) {
    // The line ends after fritz_test.txt: a further lone quote there would leave sh with an
    // unterminated string and run nothing.
    return QStringLiteral("curl -s http://") + host +
           QStringLiteral(":49000/igdupnp/control/WANCommonIFC1 -H \"Content-Type: text/xml; "
                          "charset=\"utf-8\"\" -H "
                          "\"SoapAction:urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1#"
                          "GetAddonInfos\" -d \"<?xml version=\"1.0\" encoding=\"utf-8\" ?> ") +
           QStringLiteral("<s:Envelope s:encodingStyle='") +
           QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/") +
           QStringLiteral("' xmlns:s='") +
           QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/") + QStringLiteral("'> ") +
           QStringLiteral("<s:Body> <u:GetCommonLinkProperties "
                          "xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\" "
                          "/></s:Body> </s:Envelope>\" -s > ") +
           TrafficReplyName;
}

std::optional<QString> TrafficScriptHost(const QByteArray &bytes) {
    // What the line holds before and after the host: the line for a character that no other
    // part of it holds, cut there.
    const QChar mark(u'\0');
    const QString model = TrafficScriptLine(QString(mark)) + CRLF;
    const qsizetype at = model.indexOf(mark);
    const QString before = model.left(at);
    const QString after = model.mid(at + 1);
    const QString text = platform::FromSystemEncoding(bytes);
    if (text.size() < before.size() + after.size() || !text.startsWith(before) ||
        !text.endsWith(after))
        return std::nullopt;
    const QString host = text.mid(before.size(), text.size() - before.size() - after.size());
    // A configuration value is one line, so a host never spans lines; and the text is the
    // program's only when writing it for that host gives back the very bytes.
    if (host.contains(u'\r') || host.contains(u'\n') ||
        platform::ToSystemEncoding(TrafficScriptLine(host) + CRLF) != bytes)
        return std::nullopt;
    return host;
}

TTrafficQuery::TTrafficQuery(const TConfiguration &config, const TTimeLimits &limits,
                             const platform::TFolders &folders, platform::TDesktop &desktop)
    : FConfig(config), FLimits(limits), FFolders(folders), FDesktop(desktop) {}

TTrafficReplyFile TTrafficQuery::Run() {
    const QString &exe = FFolders.program;
    // Where the reply lands and its producers run: the current folder, for an installed program
    // its state folder.
    const QString current = FFolders.Reply();
    const TTrafficReplyFile reply{current + u'/' + TrafficReplyName};
    // Programs and scripts of the executable's folder run only while nobody else can change
    // them or the folder (platform/FileSafety.h); an unsafe one counts as absent.
    // A folder that is missing holds nothing to run: writing the script fails there below.
    const bool folderUnsafe = platform::DirectoryExists(exe) && !platform::IsSafeFile(exe);
    const bool sibling = platform::IsSafeProgramFile(Sibling, exe);
    bool fallback = false;

    if (sibling) {
        fallback = true;
    } else if (!folderUnsafe) {
        bool script = true;
        if (platform::FileExists(exe + ScriptName)) {
            script = platform::IsSafeFile(exe + ScriptName);
            if (script) {
                FollowRouterHost(exe + ScriptName, FConfig.ip);
                RunScriptWithHost(ScriptName);
            }
        } else {
            CreateScript(exe + ScriptName, TrafficScriptLine(FConfig.ip) + platform::CRLF);
        }
        // A router that accepts and never answers leaves curl waiting: the script gets a limit.
        if (script && !FDesktop.RunHidden(ScriptName, QString(), FFolders.ScriptWork(), true,
                                          FLimits.process_wait_ms))
            throw EProcessTimeout(QStringLiteral("%1 lief länger als %2 s und wurde beendet")
                                      .arg(ScriptName)
                                      .arg(FLimits.process_wait_ms / 1000.0));

        if (!platform::FileExists(reply.path))
            fallback = true;
        if (GetFileSizeOf(reply.path) == 0)
            fallback = true;
    }

    if (fallback) {
        // The sibling program by the path that was checked: a bare name could start another
        // program of that name from the current folder.
        if (sibling)
            FDesktop.ShellOpen(exe + Sibling, FConfig.ip, current, platform::TShowMode::Hidden);
        else if (!platform::FileExists(exe + PowerShellScript) ||
                 platform::IsSafeFile(exe + PowerShellScript))
            FDesktop.ShellOpen(QStringLiteral("powershell.exe"), FConfig.powershell_params, current,
                               platform::TShowMode::Hidden);
    }
    return reply;
}

void TTrafficQuery::RunScriptWithHost(const QString &script) {
    // The script of the executable's folder, the one whose presence was checked, by its full
    // path: a file of that name in the current folder may be anybody's.
    const QString commandLine =
        u'"' + FFolders.program + script + QStringLiteral("\" ") + FConfig.ip;
    FDesktop.StartProcess(commandLine, QString(), platform::TShowMode::Hidden);
}

} // namespace status
