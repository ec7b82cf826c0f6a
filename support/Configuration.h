// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "support/Http.h"
#include "support/TimeLimits.h"

#include <QString>
#include <QStringList>

namespace support {

// fritz_config.cfg: the program's one configuration file, in the executable's folder programDir.
// This is the only place that knows how its keys are read; the settings window
// (app/SettingsWindow) is the one writer, through platform/IniFile.h.
QString ConfigurationPath(const QString &programDir = platform::ExeDir());

// Whether what the configuration says may start a program (the per-call command) or log in to
// the router: nobody else can change the program folder or the file itself
// (platform/FileSafety.h). Otherwise those keys are someone else's and are not used.
bool IsSafeConfiguration(const QString &programDir = platform::ExeDir());

// The keys read once at start (section MAIN), and what start-up derives from the folder.
struct TConfiguration {
    QString ip = QStringLiteral("fritz.box");
    int port = 1012;
    QString telefon_path; // folder of fritz_telefon.cfg; empty: the current folder
    int warte = 0;        // start delay in seconds; negative: none
    QString tellows_host = QStringLiteral("www.tellows.de");
    QString tellows_partner;
    QString tellows_apikey;
    QString ipinfo_host = QStringLiteral("ipinfo.io");
    QString ipinfo_token;
    QString ipinfo_apikey;
    // The router login for its phone books and call list (TR-064); used only with a password and
    // only while this file is private to the user. The password is a secret: it goes to the
    // router by digest authentication and nowhere else.
    QString fritz_user; // empty for a router that logs in with the password alone
    QString fritz_password;
    // Start-up took the password from the desktop's keyring: the file holds none.
    bool fritz_password_from_keyring = false;
    QString landesvorwahl = QStringLiteral("49"); // own country code, for numbers in any form
    QString vorwahl; // own area code, for numbers in any form (the call log reads it afresh)
    bool medienpause = false; // MAIN medienpause=1: media players pause while the phone rings

    bool ssl_dll = false;      // the TLS libraries lie beside the executable
    QString powershell_params; // of the traffic query's PowerShell fallback
};

// Reads the keys of the file at path; a missing file or key leaves the default.
TConfiguration ReadConfigurationFile(const QString &path);
// The same keys read from text, as a file holding it would be read (what a writer would save).
TConfiguration ReadConfigurationText(const QByteArray &text);
TConfiguration ReadConfiguration(const platform::TIniFile &ini);

// The call log's keys, read afresh at every ringing call so that edits apply at the next one.
struct TCallLogSettings {
    QString anrufen;   // per-call command for callers named "N/A"
    QString vorwahl;   // own area code for that command's number
    QString ziel_pfad; // folder of fritzcalls.txt; empty: the executable's folder
};
TCallLogSettings ReadCallLogSettings(const QString &path);

// For developers' scripted runs only (a soak run compresses a week into minutes): the
// environment variable LUMORA_TIME_LIMITS, "name=value,..." with the field names of TTimeLimits
// (http.connect_ms and so on for the plain requests), replaces those values. Users never need it;
// without it every value stays the default. Returns what it could not take, one text per fault.
QStringList ApplyTimeLimitsSetting(TTimeLimits &limits, const QString &setting);

} // namespace support
