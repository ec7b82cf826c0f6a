// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, run as the built program in a home of its own and without any
// display: nothing here may need one, read the configuration or reach the network.
#include "app/Version.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// LUMORA_BINARY_DIR has to be a macro holding a string literal, since the path is joined to it at
// compile time.
const QString Program = QStringLiteral(LUMORA_BINARY_DIR "/lumora");
// The entry the package installs: the one --autostart writes.
const QString InstalledEntry =
    QStringLiteral(LUMORA_BINARY_DIR "/packaging/lumora-autostart.desktop");
// Differs from the installed entry, so a byte comparison tells whether a run replaced this file or
// left it alone.
const QByteArray ForeignEntry = "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n";

// State of lumora.desktop around a run: no file, a byte-for-byte copy of InstalledEntry, or
// ForeignEntry.
enum class TEntry { None, Ours, Foreign };

// A file that cannot be opened reads as empty, the same as an empty file. The test therefore
// asserts that the installed entry is not empty before it compares anything with it.
QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below root, as paths relative to it.
QStringList Tree(const QString &root) {
    QStringList paths;
    // Without QDir::Hidden the listing would miss home/.config and any dot file the program left
    // behind.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; the expected list is sorted the same way before the two are
    // compared.
    paths.sort();
    return paths;
}

// The table fills this by position, so a new field belongs at the end with a default, or the
// existing rows shift.
struct TCommandCase {
    // Becomes part of the test's name: letters and digits, and different in each row.
    const char *name;
    QStringList arguments;
    // In the table 0 is success, 2 a refused command line, and 1 a run that could not do its work.
    int status;
    // What standard output and standard error hold, as whole-text patterns.
    const char *out;
    const char *err;
    TEntry before = TEntry::None;
    // Left at None it also demands that an entry present before is gone afterwards, as in the
    // NoAutostart row.
    TEntry after = TEntry::None;
    bool config_home = true;   // XDG_CONFIG_HOME set; else the entry goes below HOME/.config
    bool dead_display = false; // DISPLAY names a server that is not there
};

// The dots run across line ends because of the option set in matches. "--no-autostart" does not
// contain "--autostart", so the help has to name both, in this order.
const char *const Usage = "Aufruf: lumora \\[Optionen\\]\n.*--autostart.*--no-autostart.*\n";
const char *const Refused = "lumora: %1\n\nAufruf: lumora \\[Optionen\\]\n.*";

// Puts text in place of %1 without escaping it, so callers escape what a regular expression would
// read as syntax: "fritz\\.box" matches the dot itself.
std::string Pattern(const char *format, const char *text) {
    return QString::fromUtf8(format).arg(QString::fromUtf8(text)).toStdString();
}

// Patterns built once, kept alive for the table.
const std::string BogusRefused = Pattern(Refused, "Unbekannte Option „--bogus“\\.");
const std::string ArgumentRefused = Pattern(Refused, "Unerwartetes Argument „fritz\\.box“\\.");
const std::string ValueRefused = Pattern(Refused, "Die Option „-platform“ braucht einen Wert\\.");
const std::string BothRefused =
    Pattern(Refused, "Die Optionen --autostart und --no-autostart schließen einander aus\\.");
const char *const Version = "lumora " LUMORA_VERSION "\n";
// The path must begin with a slash, so the program has to print it in full. The .* covers the
// temporary folder and both places the entry can go to, config and home/.config.
const char *const Written = "Lumora startet ab der nächsten Anmeldung im Infobereich "
                            "\\(/.*/autostart/lumora\\.desktop\\)\\.\n";
// Expected both when an entry was removed and when there was none to remove.
const char *const Removed = "Lumora startet nicht mehr bei der Anmeldung\\.\n";

} // namespace

class CommandLineRun : public ::testing::TestWithParam<TCommandCase> {};

// Builds a home in a temporary folder, puts the entry in its starting state, runs the program with
// the environment pointing there, then compares status, both outputs and the whole folder tree
// with the row.
TEST_P(CommandLineRun, EndsWithItsStatusAndTouchesOnlyTheAutostartEntry) {
    const TCommandCase &c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Made beforehand and kept as the base of the expected tree, so that whatever else appears
    // below root was left by the program.
    const QStringList folders = {"cache", "config", "data", "home", "runtime", "tmp"};
    for (const QString &folder : folders)
        ASSERT_TRUE(QDir(root.path()).mkdir(folder));
    // Relative to root, because the same string serves as a path for the set-up and as an item of
    // the expected tree.
    const QString autostart = c.config_home ? "config/autostart" : "home/.config/autostart";
    const QString entry = autostart + "/lumora.desktop";
    const QByteArray ours = ReadFile(InstalledEntry);
    ASSERT_FALSE(ours.isEmpty()) << InstalledEntry.toStdString();
    if (c.before != TEntry::None) {
        ASSERT_TRUE(QDir(root.path()).mkpath(autostart));
        // Closed, and so written out, when this block ends, which is before the program starts.
        QFile file(root.filePath(entry));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.before == TEntry::Ours ? ours : ForeignEntry);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taken out of the inherited environment so that the session running the tests cannot lend the
    // program a display or its real configuration folder.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(name);
    env.insert("HOME", root.filePath("home"));
    if (c.config_home)
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    // Temporary files land inside the tree as well, so leftovers would show up in the comparison.
    env.insert("TMPDIR", root.filePath("tmp"));
    // A socket path with no server behind it: the connection fails on this machine.
    if (c.dead_display)
        env.insert("DISPLAY", root.filePath("no-server:0"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root.filePath("home"));
    process.start(Program, c.arguments);
    // Also false when the program could not be started at all; errorString then says which of the
    // two it was.
    ASSERT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());

    // Checked apart from the code, because the exit code means nothing after a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.status) << err.toStdString();
    // The pattern has to cover the whole text, so an empty pattern accepts nothing but empty
    // output and a stray extra line fails the case.
    const auto matches = [](const char *pattern, const QString &text) {
        return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern)),
                                  QRegularExpression::DotMatchesEverythingOption)
            .match(text)
            .hasMatch();
    };
    EXPECT_TRUE(matches(c.out, out)) << out.toStdString();
    EXPECT_TRUE(matches(c.err, err)) << err.toStdString();

    // Nothing but the entry: no configuration, log or cache file anywhere.
    QStringList expected = folders;
    // The folder is expected even if the entry is gone afterwards: --no-autostart deletes the file
    // and leaves autostart in place. With neither state set, as in NoAutostartWithoutAnEntry, the
    // folder must not be created.
    if (c.before != TEntry::None || c.after != TEntry::None) {
        expected << autostart;
        if (!c.config_home)
            expected << "home/.config";
    }
    if (c.after != TEntry::None)
        expected << entry;
    expected.sort();
    EXPECT_EQ(Tree(root.path()), expected);
    if (c.after != TEntry::None) {
        // Compares bytes, so a foreign entry has to survive untouched and a written one has to
        // equal the installed file.
        EXPECT_EQ(ReadFile(root.filePath(entry)), c.after == TEntry::Ours ? ours : ForeignEntry);
    }
}

// Rows that give no entry states expect an untouched tree, which is how the help, version and
// refusal rows check that those runs write no files.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRun,
    ::testing::Values(
        TCommandCase{"Help", {"--help"}, 0, Usage, ""},
        TCommandCase{"ShortHelp", {"-h"}, 0, Usage, ""},
        TCommandCase{"Version", {"--version"}, 0, Version, ""},
        // Qt's own options are no reason to refuse; QApplication would take them.
        TCommandCase{"VersionAfterQtOptions",
                     {"-platform", "offscreen", "-style=fusion", "-reverse", "--version"},
                     0,
                     Version,
                     ""},
        TCommandCase{"UnknownOption", {"--bogus"}, 2, "", BogusRefused.c_str()},
        TCommandCase{"Argument", {"fritz.box"}, 2, "", ArgumentRefused.c_str()},
        TCommandCase{"OptionWithoutItsValue", {"-platform"}, 2, "", ValueRefused.c_str()},
        TCommandCase{
            "BothAutostartOptions", {"--autostart", "--no-autostart"}, 2, "", BothRefused.c_str()},
        TCommandCase{"NoDisplay",
                     {},
                     1,
                     "",
                     "lumora: Keine grafische Sitzung gefunden \\(weder DISPLAY noch "
                     "WAYLAND_DISPLAY ist gesetzt\\); [^\n]*\n"},
        // Qt's own lines say why; the last one is the program's, and the status is not an abort.
        TCommandCase{"DisplayWithoutServer",
                     {},
                     1,
                     "",
                     ".*\nlumora: Die grafische Sitzung lässt sich nicht öffnen; Lumora endet\\.\n",
                     TEntry::None,
                     TEntry::None,
                     true,
                     true},
        TCommandCase{"Autostart", {"--autostart"}, 0, Written, "", TEntry::None, TEntry::Ours},
        TCommandCase{"AutostartWithoutConfigHome",
                     {"--autostart"},
                     0,
                     Written,
                     "",
                     TEntry::None,
                     TEntry::Ours,
                     false},
        TCommandCase{"AutostartOverAnotherEntry",
                     {"--autostart"},
                     0,
                     Written,
                     "",
                     TEntry::Foreign,
                     TEntry::Ours},
        TCommandCase{"NoAutostart", {"--no-autostart"}, 0, Removed, "", TEntry::Ours},
        TCommandCase{"NoAutostartWithoutAnEntry", {"--no-autostart"}, 0, Removed, ""},
        TCommandCase{
            "NoAutostartKeepsAnotherEntry",
            {"--no-autostart"},
            1,
            "",
            "lumora: /.*/lumora\\.desktop ist nicht der Eintrag, den „lumora "
            "--autostart“ schreibt, und bleibt \\(selbst löschen, wenn er weg soll\\)\\.\n",
            TEntry::Foreign,
            TEntry::Foreign}),
    [](const auto &info) { return std::string(info.param.name); });
