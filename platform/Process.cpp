// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/Process.h"

#include "platform/FileSafety.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// One argument by the run-time's rules, starting at i (blanks already skipped).
QString TakeArgument(const QString &text, qsizetype &i) {
    QString arg;
    bool quoted = false;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype slashes = 0;
        while (i < n && text.at(i) == u'\\') {
            ++slashes;
            ++i;
        }
        if (i < n && text.at(i) == u'"') {
            arg += QString(slashes / 2, u'\\');
            if (slashes % 2 == 1) { // escaped quote
                arg += u'"';
                ++i;
            } else if (quoted && i + 1 < n && text.at(i + 1) == u'"') {
                arg += u'"'; // "" inside quotes
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        arg += QString(slashes, u'\\'); // backslashes not before a quote are literal
        if (i >= n || (!quoted && IsBlank(text.at(i))))
            break;
        arg += text.at(i++);
    }
    return arg;
}

void AppendArguments(const QString &text, qsizetype i, QStringList &out) {
    const qsizetype n = text.size();
    for (;;) {
        while (i < n && IsBlank(text.at(i)))
            ++i;
        if (i >= n)
            return;
        out << TakeArgument(text, i);
    }
}

bool IsCmdScript(const QString &path) {
    return path.endsWith(u".cmd", Qt::CaseInsensitive);
}

// A text that starts with a scheme ("http:", "mailto:"); one letter before a colon would be a
// drive letter, so a scheme needs two characters at least.
bool HasScheme(const QString &text) {
    const auto letter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    const auto schemeChar = [&](QChar c) {
        return letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
    };
    if (text.isEmpty() || !letter(text.at(0)))
        return false;
    qsizetype i = 1;
    while (i < text.size() && schemeChar(text.at(i)))
        ++i;
    return i >= 2 && i < text.size() && text.at(i) == u':';
}

// Program, arguments, folder and console of a launch. A hidden console on Windows: nothing to
// read from, output goes nowhere (and can never fill a pipe nobody reads).
void PrepareProcess(QProcess &process, const TLaunch &launch, const QString &workDir,
                    TShowMode show) {
    QString terminal;
    if (show == TShowMode::Shown)
        terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (!terminal.isEmpty()) {
        process.setProgram(terminal);
        process.setArguments(QStringList{QStringLiteral("-e"), launch.program} + launch.arguments);
    } else {
        process.setProgram(launch.program);
        process.setArguments(launch.arguments);
    }
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    if (show == TShowMode::Hidden) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
}

bool StartDetachedLaunch(const TLaunch &launch, const QString &workDir, TShowMode show) {
    QProcess process;
    PrepareProcess(process, launch, workDir, show);
    return process.startDetached();
}

// Parameters lose trailing blanks and control characters before they join the command line.
QString TrimRight(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.left(end);
}

int XdgOpen(const QString &target, const QString &workDir) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return SE_ERR_NOASSOC;
    TLaunch launch{opener, {target}};
    return StartDetachedLaunch(launch, workDir, TShowMode::Hidden) ? SHELL_OPEN_STARTED
                                                                   : SE_ERR_NOASSOC;
}

} // namespace

QStringList SplitCommandLine(const QString &commandLine) {
    QStringList out;
    const qsizetype n = commandLine.size();
    qsizetype i = 0;
    while (i < n && IsBlank(commandLine.at(i)))
        ++i;
    if (i >= n)
        return out;
    // The program name: no escapes, a quoted one runs to the next quote.
    QString program;
    if (commandLine.at(i) == u'"') {
        const qsizetype close = commandLine.indexOf(u'"', i + 1);
        const qsizetype end = close < 0 ? n : close;
        program = commandLine.mid(i + 1, end - i - 1);
        i = close < 0 ? n : close + 1;
    } else {
        const qsizetype start = i;
        while (i < n && !IsBlank(commandLine.at(i)))
            ++i;
        program = commandLine.mid(start, i - start);
    }
    out << program;
    AppendArguments(commandLine, i, out);
    return out;
}

QStringList SplitArguments(const QString &params) {
    QStringList out;
    AppendArguments(params, 0, out);
    return out;
}

QString ResolveProgram(const QString &name) {
    if (name.isEmpty())
        return {};
    if (name.contains(u'/')) {
        const QFileInfo info(QDir::current(), name);
        return info.isFile() ? info.absoluteFilePath() : QString();
    }
    if (IsSafeProgramFile(name))
        return QFileInfo(ExeDir() + name).absoluteFilePath();
    // A relative PATH entry ("." or an empty one) would be the current folder again.
    QStringList path;
    for (const QString &dir :
         QString::fromLocal8Bit(qgetenv("PATH")).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            path << dir;
    return path.isEmpty() ? QString() : QStandardPaths::findExecutable(name, path);
}

bool PrepareProgram(const QString &name, const QStringList &arguments, TLaunch &launch) {
    QString path = ResolveProgram(name);
    if (path.isEmpty() &&
        QFileInfo(name).fileName().compare(u"powershell.exe", Qt::CaseInsensitive) == 0)
        path = ResolveProgram(QStringLiteral("pwsh"));
    if (path.isEmpty())
        return false;
    if (IsCmdScript(path)) {
        // The Windows interpreter reads CR LF as a line end; sh would keep the CR in the last
        // word of each line (a redirection would then name a file ending in CR).
        QFile script(path);
        if (!script.open(QIODevice::ReadOnly))
            return false;
        QByteArray text = script.readAll();
        text.replace("\r\n", "\n");
        launch.program = QStringLiteral("/bin/sh");
        launch.arguments = QStringList{QStringLiteral("-c"), FromSystemEncoding(text), path};
        launch.arguments += arguments;
        return true;
    }
    if (!QFileInfo(path).isExecutable())
        return false;
    launch.program = path;
    launch.arguments = arguments;
    return true;
}

bool PrepareLaunch(const QString &commandLine, TLaunch &launch) {
    QStringList parts = SplitCommandLine(commandLine);
    if (parts.isEmpty())
        return false;
    const QString name = parts.takeFirst();
    return PrepareProgram(name, parts, launch);
}

bool StartDetached(const QString &commandLine, const QString &workDir, TShowMode show) {
    TLaunch launch;
    if (!PrepareLaunch(commandLine, launch))
        return false;
    return StartDetachedLaunch(launch, workDir, show);
}

int ShellOpen(const QString &file, const QString &params, const QString &workDir, TShowMode show) {
    if (file.isEmpty())
        return SE_ERR_FNF;
    if (HasScheme(file))
        return XdgOpen(file, workDir);
    const QString path = ResolveProgram(file);
    if (path.isEmpty() &&
        QFileInfo(file).fileName().compare(u"powershell.exe", Qt::CaseInsensitive) != 0)
        return SE_ERR_FNF;
    TLaunch launch;
    if (PrepareProgram(file, SplitArguments(params), launch))
        return StartDetachedLaunch(launch, workDir, show) ? SHELL_OPEN_STARTED : SE_ERR_FNF;
    if (path.isEmpty())
        return SE_ERR_FNF; // powershell.exe without pwsh
    // An existing file that is no program: its associated application opens it.
    return XdgOpen(path, workDir);
}

QString QuoteArgument(const QString &text) {
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar ch : text) {
        if (ch == u'\\') {
            ++backslashes;
            continue;
        }
        if (ch == u'"') {
            out += QString(backslashes * 2 + 1, u'\\');
        } else {
            out += QString(backslashes, u'\\');
        }
        backslashes = 0;
        out += ch;
    }
    out += QString(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

bool RunAndWait(const QString &fileName, const QString &params, const QString &workDir, bool wait,
                const TWaitCallback &onWait, int timeoutMs) {
    using namespace platform;
    QString dir = workDir;
    if (dir.isEmpty()) {
        const qsizetype slash = fileName.lastIndexOf(u'/');
        dir = slash < 0 ? QString() : fileName.left(slash + 1);
    }
    const QString commandLine = u'"' + fileName + QStringLiteral("\" ") + TrimRight(params);

    TLaunch launch;
    if (!PrepareLaunch(commandLine, launch))
        return true;

    QProcess process;
    PrepareProcess(process, launch, dir, TShowMode::Hidden);
    if (!wait) {
        process.startDetached();
        return true;
    }
    // A group of its own: at the time limit, what it started ends with it (a script's curl).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted())
        return true;

    const TProcessInformation info{process.processId()};
    QElapsedTimer clock;
    clock.start();
    bool cancel = false;
    while (process.state() != QProcess::NotRunning) {
        // Slices of at most 50 ms in the event loop: the window stays responsive, and the end
        // of the process wakes us at once.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(50, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        if (process.state() == QProcess::NotRunning)
            break;
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) {
            ::kill(-pid_t(info.dw_process_id), SIGKILL);
            process.waitForFinished(1000);
            return false;
        }
        if (onWait) {
            onWait(info, cancel);
            if (cancel)
                process.kill();
        }
    }
    return true;
}

qint64 GetFileSizeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Folders have attributes but no size of their own.
    return S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
}

} // namespace platform
