// The traffic query at start-up: a producer leaves the router's SOAP reply in fritz_test.txt.
#include "status/TrafficQuery.h"

#include "app/TForm1.h"
#include "platform/Desktop.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TextFile.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

namespace {

const QString kScriptName = QStringLiteral("fritz_traffic.cmd");
const QString kSibling = QStringLiteral("Verdanic.exe");
const QString kResponseName = QStringLiteral("fritz_test.txt");

// Parameters lose trailing blanks and control characters before they join the command line.
QString trimRight(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.left(end);
}

// Writes the script only when no file of that name exists, never through a link: an existing
// script is the user's and stays untouched.
void createScript(const QString &path, const QString &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(platform::ToSystemEncoding(text)) < 0 || !file.flush())
        throw EInOutError(QStringLiteral("E/A-Fehler bei %1: %2").arg(path, file.errorString()));
    file.close();
}

void prepareHidden(QProcess &process, const platform::Launch &launch, const QString &workDir) {
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    // A hidden console: no input, output goes nowhere (and can never fill a pipe we don't read).
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

QString BuildPowerShellParams(const QString &exeDir) {
    return QStringLiteral("\"-Command\" \"if((Get-ExecutionPolicy ) -ne 'AllSigned'){ "
                          "Set-ExecutionPolicy -Scope Process Bypass }; & '") +
           exeDir + QStringLiteral("Fritzbox.ps1") + QStringLiteral("'") +
           QStringLiteral(" >fritz_test.txt\"");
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
                          "/></s:Body> </s:Envelope>\" -s > fritz_test.txt");
}

void RunAndWait(const QString &fileName, const QString &params, const QString &workDir, bool wait,
                const TWaitCallback &onWait) {
    QString dir = workDir;
    if (dir.isEmpty()) {
        const qsizetype slash = fileName.lastIndexOf(u'/');
        dir = slash < 0 ? QString() : fileName.left(slash + 1);
    }
    const QString commandLine = u'"' + fileName + QStringLiteral("\" ") + trimRight(params);

    platform::Launch launch;
    if (!platform::PrepareLaunch(commandLine, launch))
        return;

    QProcess process;
    prepareHidden(process, launch, dir);
    if (!wait) {
        process.startDetached();
        return;
    }
    process.start();
    if (!process.waitForStarted())
        return;

    const TProcessInformation info{process.processId()};
    bool cancel = false;
    while (process.state() != QProcess::NotRunning) {
        // Slices of at most 50 ms in the event loop: the window stays responsive, and the end
        // of the process wakes us at once.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        if (process.state() == QProcess::NotRunning)
            break;
        if (onWait) {
            onWait(info, cancel);
            if (cancel)
                process.kill();
        }
    }
}

qint64 GetFileSizeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Folders have attributes but no size of their own.
    return S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
}

void TForm1::RunTrafficQuery() {
    const QString exe = platform::ExeDir();
    const QString current = platform::CurrentDir();
    bool fallback = false;

    if (platform::FileExists(exe + kSibling)) {
        fallback = true;
    } else {
        if (platform::FileExists(exe + kScriptName))
            RunScriptWithHost(kScriptName);
        else
            createScript(exe + kScriptName, TrafficScriptLine(ip) + QStringLiteral("\r\n"));
        RunAndWait(kScriptName, QString(), exe, true);

        const QString response = current + u'/' + kResponseName;
        if (!platform::FileExists(response))
            fallback = true;
        if (GetFileSizeOf(response) == 0)
            fallback = true;
    }

    if (fallback) {
        // The sibling program by the path that was checked: a bare name could start another
        // program of that name from the current folder.
        if (platform::FileExists(exe + kSibling))
            Desktop().ShellOpen(exe + kSibling, ip, current, platform::ShowMode::Hidden);
        else
            Desktop().ShellOpen(QStringLiteral("powershell.exe"), powershell_params, current,
                                platform::ShowMode::Hidden);
    }
}

void TForm1::RunScriptWithHost(const QString &script) {
    const QString commandLine =
        u'"' + platform::CurrentDir() + u'/' + script + QStringLiteral("\" ") + ip;
    Desktop().StartProcess(commandLine, QString(), platform::ShowMode::Hidden);
}
