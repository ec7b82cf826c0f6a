// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"

#include "app/AutostartEntry.h"
#include "app/Version.h"
#include "callmonitor/CallHistory.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// Turns the program's arguments into one command and carries out those commands that end the
// program before it has a window. ParseCommandLine feeds one option table and Qt's option names to
// a parser and returns a TCommandLine; RunCommandLine acts on that and returns an exit status, or
// nothing when the program is to start. The same table also supplies the usage text and the
// wording of refusals. The autostart functions report through a bool and an error string, which
// thin wrappers turn into output and a status. The display watch stands apart: its start and end
// share the saved message handler and must be called in pairs.
struct TProgramOption {
    QStringList names;
    const char *description;
    const char *value = nullptr; // the value's name, for an option that takes one
};

// The list is built on the first call and lives until the program ends, so the pointers
// ProgramOption hands out into it stay valid.
const QList<TProgramOption> &ProgramOptions() {
    // An entry added here reaches the parser, the usage text and the refusal messages by itself,
    // but ParseCommandLine must also map it to a command; until then the option is accepted and
    // changes nothing.
    static const QList<TProgramOption> options = {
        {{QStringLiteral("h"), QStringLiteral("help")}, "Zeigt diese Hilfe."},
        {{QStringLiteral("v"), QStringLiteral("version")}, "Zeigt die Version."},
        {{QStringLiteral("autostart")}, "Startet Lumora ab der nächsten Anmeldung im Infobereich."},
        {{QStringLiteral("no-autostart")}, "Startet Lumora nicht mehr bei der Anmeldung."},
        {{QStringLiteral("export-calls")},
         "Schreibt die ganze Anrufliste als CSV in DATEI („-“: die Standardausgabe).",
         "DATEI"},
    };
    return options;
}

// Qt's own options (QGuiApplication, QApplication, the X11 platform). They are taken here only
// so that they are not refused; QApplication reads them from argv itself.
const QStringList QtValueOptions = {QStringLiteral("platform"),
                                    QStringLiteral("platformpluginpath"),
                                    QStringLiteral("platformtheme"),
                                    QStringLiteral("plugin"),
                                    QStringLiteral("qwindowgeometry"),
                                    QStringLiteral("geometry"),
                                    QStringLiteral("qwindowtitle"),
                                    QStringLiteral("title"),
                                    QStringLiteral("qwindowicon"),
                                    QStringLiteral("icon"),
                                    QStringLiteral("session"),
                                    QStringLiteral("display"),
                                    QStringLiteral("name"),
                                    QStringLiteral("visual"),
                                    QStringLiteral("style"),
                                    QStringLiteral("stylesheet"),
                                    QStringLiteral("qmljsdebugger")};
// These take no value. The split matters to the parser: were "style" listed here, "-style fusion"
// would leave "fusion" as a positional argument, and ParseCommandLine refuses those.
const QStringList QtFlagOptions = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                   QStringLiteral("sync"),    QStringLiteral("nograb"),
                                   QStringLiteral("dograb"),  QStringLiteral("testability")};

// The longest autostart entry read back: far more than the program's own.
constexpr qint64 MaxEntryBytes = 64 * 1024;

// Converts to the locale's encoding and flushes at once; OnMessageWhileOpening relies on the
// flush, since std::_Exit does not write out buffered text.
void Print(FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Returns the status as well, so that a caller can report and leave in one statement.
int Fail(const QString &text) {
    Print(stderr, QStringLiteral("lumora: ") + text + u'\n');
    return ExitFailure;
}

// An option's name as the parser knows it: without its dashes and without "=value".
QString OptionName(const QString &argument) {
    // Only the first "=" separates: "--export-calls=a=b.csv" gives "--export-calls" here and
    // "export-calls" once the dashes are gone.
    QString name = argument.section(u'=', 0, 0);
    while (name.startsWith(u'-'))
        name.remove(0, 1);
    return name;
}

// The option as it was typed (without "=value"), for the message.
QString AsTyped(const QStringList &arguments, const QString &name) {
    // Index 0 is the program's name, and "--" ends the options, so nothing behind it can be the
    // one refused.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        if (arguments[i].startsWith(u'-') && OptionName(arguments[i]) == name)
            return arguments[i].section(u'=', 0, 0);
    }
    // Reached when no argument matches the parser's name for the option; two dashes are then a
    // readable guess.
    return QStringLiteral("--") + name;
}

// Finds an option by any of its names, short or long; null for a name outside the table, which
// includes Qt's own options.
const TProgramOption *ProgramOption(const QString &name) {
    for (const TProgramOption &option : ProgramOptions()) {
        if (option.names.contains(name))
            return &option;
    }
    return nullptr;
}

// Why the parser refused the arguments, in German: its own texts are English.
QString WhyRefused(const QCommandLineParser &parser, const QStringList &arguments) {
    // Unknown names come first, so the loop below deals only with options that one of the three
    // lists holds.
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("Unbekannte Option „%1“.")
            .arg(AsTyped(arguments, parser.unknownOptionNames().constFirst()));
    // Otherwise an option lacks its value, or has one it does not take.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is an ordinary argument, not an option; it stands for standard output after
        // --export-calls.
        if (!argument.startsWith(u'-') || argument == QLatin1String("-"))
            continue;
        const QString name = OptionName(argument);
        const TProgramOption *option = ProgramOption(name);
        const bool takesValue = QtValueOptions.contains(name) || (option && option->value);
        // With "=" the value is part of the argument, so the only possible mistake is an option
        // that takes none, as in "--help=x".
        if (argument.contains(u'=')) {
            if (!takesValue && (option || QtFlagOptions.contains(name)))
                return QStringLiteral("Die Option „%1“ nimmt keinen Wert.")
                    .arg(argument.section(u'=', 0, 0));
        } else if (takesValue) {
            // The value would be the next argument, and there is none.
            if (i + 1 == arguments.size())
                return QStringLiteral("Die Option „%1“ braucht einen Wert.").arg(argument);
            // Skips the value, which may itself start with a dash: in "--export-calls -" the "-"
            // must not be examined as an option.
            ++i;
        }
    }
    // No case above matched, so the parser's own text is better than none.
    return parser.errorText();
}

// Wraps a reason as a command line that RunCommandLine answers with the error, the usage and
// ExitUsage.
TCommandLine Refused(const QString &error) {
    return {TCommand::Refuse, error, false};
}

// The whole history as CSV, newest first. Reads the store and nothing else: no display, no
// configuration, no network.
int ExportCallHistory(const QString &target) {
    // The SQL driver and the executable's folder need an application object, not a display.
    int argc = 1;
    // A writable array, as argv holds non-const pointers. QCoreApplication keeps referring to argc
    // and argv, so they are declared before it and outlive it.
    char name[] = "lumora";
    char *argv[] = {name, nullptr};
    QCoreApplication core(argc, argv);
    const QString path = platform::TFolders::OfProcess().Data() + callmonitor::CallHistoryFile;
    if (!QFileInfo(path).isFile())
        return Fail(QStringLiteral("Noch keine Anrufliste: %1 gibt es nicht.").arg(path));
    // Declared outside the block so that the calls outlast the history object, which goes out of
    // scope before any output is written.
    QList<callmonitor::THistoryCall> calls;
    {
        QString why;
        const auto history = callmonitor::TCallHistory::OpenForReading(path, why);
        if (!history)
            return Fail(why);
        calls = history->Calls();
    }
    // Checked before the target is opened, so an empty history never replaces an earlier export.
    if (calls.isEmpty())
        return Fail(QStringLiteral("Noch keine Anrufe in der Anrufliste %1.").arg(path));
    // Only the exact text "-" means standard output; a file of that name can still be given as
    // "./-".
    if (target == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return Fail(QStringLiteral("Die Standardausgabe lässt sich nicht schreiben."));
        callmonitor::WriteCallsCsv(calls, out);
        // Buffered data may fail only when it is flushed, on a full disk for instance, so the
        // error is looked at after the flush.
        if (!out.flush() || out.error() != QFileDevice::NoError)
            return Fail(QStringLiteral("Die Standardausgabe lässt sich nicht schreiben: %1")
                            .arg(out.errorString()));
        return 0;
    }
    // In one step: a file half written is never left in its place.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Fail(
            QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(target, out.errorString()));
    callmonitor::WriteCallsCsv(calls, out);
    // QSaveFile collects the output in a temporary file and renames it here. An earlier write
    // error makes commit fail too, which is why nothing is checked after WriteCallsCsv; on failure
    // an existing target keeps its content.
    if (!out.commit())
        return Fail(
            QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(target, out.errorString()));
    return 0;
}

int WriteAutostartEntryCommand() {
    QString error;
    if (!WriteAutostartEntry(error))
        return Fail(error);
    Print(stdout, QStringLiteral("Lumora startet ab der nächsten Anmeldung im Infobereich (%1).\n")
                      .arg(AutostartEntryPath()));
    return 0;
}

// Also succeeds when there is no entry, so repeating --no-autostart still ends with 0.
int RemoveAutostartEntryCommand() {
    QString error;
    if (!RemoveAutostartEntry(error))
        return Fail(error);
    Print(stdout, QStringLiteral("Lumora startet nicht mehr bei der Anmeldung.\n"));
    return 0;
}

// The handler in force before the watch, to pass messages on to and to restore afterwards; null
// outside a watch.
QtMessageHandler PreviousHandler = nullptr;

// Qt ends with a fatal message when no platform plugin can open the display (a DISPLAY whose
// server is gone, a missing library of the plugin). Its own lines still go out; then the program
// ends with a status instead of an abort.
void OnMessageWhileOpening(QtMsgType type, const QMessageLogContext &context,
                           const QString &message) {
    // The earlier handler goes first, so Qt's explanation appears before the program's closing
    // line.
    if (PreviousHandler)
        PreviousHandler(type, context, message);
    if (type == QtFatalMsg) {
        Print(stderr, QStringLiteral("lumora: Die grafische Sitzung lässt sich nicht öffnen; "
                                     "Lumora endet.\n"));
        // Must not return: Qt aborts once the handler comes back from a fatal message. _Exit also
        // skips destructors and exit handlers, which could touch a half-built QApplication.
        std::_Exit(ExitFailure);
    }
}

} // namespace

// Works in three stages: declare all options, let the parser accept or refuse the arguments, then
// choose one command from the options set. Nothing is printed or carried out here; even a refusal
// is only a returned command.
TCommandLine ParseCommandLine(const QStringList &arguments) {
    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform, -style).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // An empty value name tells the parser that the option takes no value, so a null value in the
    // table becomes "".
    for (const TProgramOption &option : ProgramOptions())
        parser.addOption(QCommandLineOption(option.names, QString::fromUtf8(option.description),
                                            QString::fromUtf8(option.value ? option.value : "")));
    for (const QString &name : QtValueOptions) {
        QCommandLineOption option(name, QString(), QStringLiteral("wert"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString &name : QtFlagOptions) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // parse() only reports failure, whereas process() would print its own message and exit.
    if (!parser.parse(arguments))
        return Refused(WhyRefused(parser, arguments));
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return Refused(QStringLiteral("Unerwartetes Argument „%1“.").arg(extra.constFirst()));

    // The command starts as Run and stays so when only Qt's options, or none, are given.
    TCommandLine commandLine;
    commandLine.platform_named = parser.isSet(QStringLiteral("platform"));
    const bool autostart = parser.isSet(QStringLiteral("autostart"));
    const bool noAutostart = parser.isSet(QStringLiteral("no-autostart"));
    const bool exportCalls = parser.isSet(QStringLiteral("export-calls"));
    // Help and then version win over everything below: "--help --autostart --no-autostart" prints
    // the help instead of the conflict. An unknown option was already refused above, even beside
    // --help.
    if (parser.isSet(QStringLiteral("help")))
        commandLine.command = TCommand::Help;
    else if (parser.isSet(QStringLiteral("version")))
        commandLine.command = TCommand::Version;
    else if (autostart && noAutostart)
        return Refused(
            QStringLiteral("Die Optionen --autostart und --no-autostart schließen einander aus."));
    else if (exportCalls && (autostart || noAutostart))
        return Refused(QStringLiteral("Die Option --export-calls steht allein."));
    else if (exportCalls) {
        commandLine.command = TCommand::ExportCalls;
        commandLine.export_path = parser.value(QStringLiteral("export-calls"));
        // "--export-calls=" satisfies the parser with an empty value, so that case is caught here.
        if (commandLine.export_path.isEmpty())
            return Refused(QStringLiteral("Die Option „--export-calls“ braucht einen Wert."));
    } else if (autostart)
        commandLine.command = TCommand::Autostart;
    else if (noAutostart)
        commandLine.command = TCommand::NoAutostart;
    return commandLine;
}

// Builds the option table in two passes, since the width of the first column is known only after
// all names have been joined.
QString UsageText() {
    QString text = QStringLiteral("Aufruf: lumora [Optionen]\n"
                                  "Zeigt Anrufe und den Status des Routers im Infobereich der "
                                  "Kontrollleiste.\n\nOptionen:\n");
    QStringList columns;
    qsizetype width = 0;
    for (const TProgramOption &option : ProgramOptions()) {
        QStringList names;
        // One-letter names get one dash and longer ones two, giving "-h, --help".
        for (const QString &name : option.names)
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        columns << names.join(QStringLiteral(", ")) +
                       (option.value ? u' ' + QString::fromUtf8(option.value) : QString());
        // The widest entry is "--export-calls DATEI" with 20 characters; two spaces of indent and
        // two of gap make the descriptions start after 24.
        width = std::max(width, columns.constLast().size());
    }
    // Columns were filled in the table's order, so one index serves both lists.
    for (qsizetype i = 0; i < columns.size(); ++i)
        text += QStringLiteral("  ") + columns[i].leftJustified(width + 2) +
                QString::fromUtf8(ProgramOptions()[i].description) + u'\n';
    text += QStringLiteral(
        "\n--autostart und --no-autostart schreiben oder löschen\n"
        "$XDG_CONFIG_HOME/autostart/lumora.desktop (sonst ~/.config/autostart/) und enden dann.\n"
        "--export-calls schreibt die Anrufliste (Datum;Art;Name;Rufnummer;Eigene Rufnummer;Dauer,\n"
        "neueste zuerst, UTF-8) und endet; ohne Anrufliste mit Rückgabewert 1.\n"
        "Dazu versteht Lumora die Optionen von Qt, etwa -platform offscreen.\n"
        "\nRückgabewert: 0 erfolgreich, 1 bei einem Fehler oder ohne grafische Sitzung,\n"
        "2 bei einem falschen Aufruf.\n");
    return text;
}

// Looks only at whether something non-empty is set, not whether the display can be opened; that
// failure is left to the display watch.
bool DisplayNamed(const TCommandLine &commandLine) {
    return commandLine.platform_named || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

std::optional<int> RunCommandLine(const TCommandLine &commandLine) {
    switch (commandLine.command) {
    case TCommand::Help:
        Print(stdout, UsageText());
        return 0;
    case TCommand::Version:
        Print(stdout, QStringLiteral("lumora " LUMORA_VERSION "\n"));
        return 0;
    case TCommand::Refuse:
        // Error and usage both go to standard error, so a script reading standard output does not
        // take them for a result.
        Print(stderr, QStringLiteral("lumora: ") + commandLine.error + QStringLiteral("\n\n") +
                          UsageText());
        return ExitUsage;
    case TCommand::Autostart:
        return WriteAutostartEntryCommand();
    case TCommand::NoAutostart:
        return RemoveAutostartEntryCommand();
    case TCommand::ExportCalls:
        return ExportCallHistory(commandLine.export_path);
    case TCommand::Run:
        break;
    }
    // Reached only for Run, so the help, the autostart commands and the export work without a
    // display.
    if (!DisplayNamed(commandLine))
        return Fail(QStringLiteral("Keine grafische Sitzung gefunden (weder DISPLAY noch "
                                   "WAYLAND_DISPLAY ist gesetzt); Lumora braucht eine für sein "
                                   "Symbol im Infobereich."));
    return std::nullopt;
}

// Callers must test for an empty path. An unset variable reads as an empty string, which is not
// absolute, so unset and relative values are treated alike.
QString AutostartEntryPath() {
    // Without either, the base directory rules would put it below the root or the current folder.
    if (!QDir::isAbsolutePath(qEnvironmentVariable("XDG_CONFIG_HOME")) &&
        !QDir::isAbsolutePath(qEnvironmentVariable("HOME")))
        return QString();
    return platform::TXdgFolders::OfProcess().config + QStringLiteral("/autostart/lumora.desktop");
}

// Any file at the path counts, whatever its content, so true does not mean that
// RemoveAutostartEntry will agree to delete it.
bool HasAutostartEntry() {
    const QString path = AutostartEntryPath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Sets error only when it returns false. The folder is created first, because a new user account
// may have no autostart folder yet.
bool WriteAutostartEntry(QString &error) {
    const QString path = AutostartEntryPath();
    if (path.isEmpty()) {
        error = QStringLiteral("HOME ist nicht gesetzt.");
        return false;
    }
    const QString folder = QFileInfo(path).path();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder);
        return false;
    }
    // In one step and never through a link, readable like any desktop entry.
    try {
        platform::ReplaceFile(path, QByteArray(AutostartEntry));
    } catch (const platform::EInOutError &e) {
        error = e.Message();
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    return true;
}

bool RemoveAutostartEntry(QString &error) {
    const QString path = AutostartEntryPath();
    if (path.isEmpty()) {
        error = QStringLiteral("HOME ist nicht gesetzt.");
        return false;
    }
    const QFileInfo entry(path);
    // exists() follows links and is false for one whose target is gone; without isSymLink such a
    // leftover link would be reported as removed.
    if (!entry.exists() && !entry.isSymLink())
        return true;
    // Only the entry --autostart writes: one the user wrote or changed is theirs.
    bool ours = false;
    // Ours stays false when reading throws or yields nothing, so an entry that cannot be read is
    // kept.
    try {
        const std::optional<QByteArray> bytes = platform::ReadRegularFile(path, MaxEntryBytes);
        // Compared byte for byte: a single added space or line makes it the user's entry.
        ours = bytes && *bytes == QByteArray(AutostartEntry);
    } catch (const platform::EDataFileError &) {
    }
    if (!ours) {
        error = QStringLiteral("%1 ist nicht der Eintrag, den „lumora --autostart“ "
                               "schreibt, und bleibt (selbst löschen, wenn er weg soll).")
                    .arg(path);
        return false;
    }
    // The file object is declared in the condition so that its errorString is still available for
    // the message.
    if (QFile file(path); !file.remove()) {
        error = QStringLiteral("%1 kann nicht gelöscht werden: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Call it once before each EndDisplayWatch: a second call in a row would save
// OnMessageWhileOpening as its own predecessor, and it would then call itself without end.
void WatchDisplayOpening() {
    PreviousHandler = qInstallMessageHandler(OnMessageWhileOpening);
}

// Once the display is open, a fatal message is handled as before the watch. Clearing the pointer
// leaves no stale handler behind.
void EndDisplayWatch() {
    qInstallMessageHandler(PreviousHandler);
    PreviousHandler = nullptr;
}

} // namespace app
