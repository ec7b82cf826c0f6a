#include "app/TForm1.h"
#include "platform/Desktop.h"
#include "platform/Format.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

namespace {

QString digitsOf(const QString &text) {
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}

// The folder part of a path: up to and including its last "/", empty when there is none.
QString folderPart(const QString &path) { return path.left(path.lastIndexOf(u'/') + 1); }

} // namespace

void TForm1::LogCall(const QString &date, const QString &number, const QString &called,
                     const QString &name) {
    const QString exe = platform::ExeDir();
    QString anrufen, vorwahl, zielPfad;
    {
        const platform::TIniFile ini(exe + QStringLiteral("fritz_config.cfg"));
        const QString main = QStringLiteral("MAIN");
        anrufen = ini.ReadString(main, QStringLiteral("anrufen"), QString());
        vorwahl = ini.ReadString(main, QStringLiteral("vorwahl"), QString());
        zielPfad = ini.ReadString(main, QStringLiteral("ZielPfad"), QString());
    }

    QString logged = number;
    if (name == QLatin1String("N/A") && !anrufen.isEmpty()) {
        if (!logged.startsWith(u'0'))
            logged = vorwahl + logged;
        // Only digits reach the command: the number comes from outside.
        const QString command = platform::FormatS(anrufen, {digitsOf(logged)});
        if (FDesktop.ShellOpen(command, QString(), QString(), platform::ShowMode::Hidden) <= 32)
            ShowMessage(QStringLiteral("Es ist ein Fehler aufgetreten."));
    }

    if (!zielPfad.isEmpty() && !platform::DirectoryExists(zielPfad))
        zielPfad = folderPart(zielPfad);
    QString file;
    if (!zielPfad.isEmpty())
        file = zielPfad + (zielPfad.endsWith(u'/') ? QString() : QStringLiteral("/"));
    else
        file = exe;
    file += QStringLiteral("fritzcalls.txt");

    platform::AppendLine(file, date + QStringLiteral("  Anruf von: ") + name + u' ' + logged +
                                   QStringLiteral(" an: ") + called);
}
