// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Two ways to live on a machine. A portable folder: fritz_config.cfg lies beside the executable,
// and everything is in the executable's folder and the current folder. An installed program (no
// fritz_config.cfg beside it, e.g. /usr/bin/lumora): each user's files are in the XDG folders.
enum class TFolderMode { Portable, Installed };

// The XDG base folders of the user, each without a trailing "/" ($XDG_CONFIG_HOME or ~/.config,
// $XDG_DATA_HOME or ~/.local/share, $XDG_CACHE_HOME or ~/.cache, $XDG_STATE_HOME or
// ~/.local/state; a variable that is not an absolute path counts as unset), and the system's
// data folders ($XDG_DATA_DIRS, else /usr/local/share and /usr/share).
struct TXdgFolders {
    QString home;
    QString config, data, cache, state;
    QStringList data_dirs;
    // Where the program's shared files (samples, pictures) are looked for, best first, as the
    // base directory rules order them: the user's data folder (a per-user install from the
    // source tree puts them in ~/.local/share/lumora), then data_dirs.
    QStringList DataSearchPath() const;
    static TXdgFolders OfProcess();
};

// The folders the features work in, asked of the process once and handed to each feature as its
// time limits are; tests hand in folders of their own. The features ask for a folder by what it
// holds and never by the mode: in a portable folder the ones left empty are the executable's.
struct TFolders {
    // What the user writes or places, with a trailing "/": fritz_config.cfg, fritz_traffic.cmd,
    // Fritzbox.ps1, the sibling programs. The executable's folder (ExeDir), or for an installed
    // program $XDG_CONFIG_HOME/lumora/.
    QString program;
    // The current folder, without a trailing "/" (CurrentDir): fritz_telefon.cfg unless
    // telefoncfg names a folder, fritz_neustart.cmd, the traffic reply. Installed: the
    // configuration folder (for the traffic reply see reply).
    QString current;
    // The user's private temporary folder, with a trailing "/". Empty: GetTempDirectory() at each
    // use, since making that folder may fail and then costs only the use that needed it.
    QString temp;
    // Installed only, each with a trailing "/" (empty in a portable folder): the logs
    // ($XDG_DATA_HOME/lumora/), the router's names ($XDG_CACHE_HOME/lumora/), the missed calls'
    // state and the traffic reply ($XDG_STATE_HOME/lumora/), and the folder whose pic/ holds the
    // rating pictures (the configuration folder when it has a pic/ of its own, else the first
    // lumora/ with a pic/ along DataSearchPath: ~/.local/share/lumora/, /usr/share/lumora/).
    QString data = {};
    QString cache = {};
    QString state = {};
    QString pictures = {};

    // The temporary folder: temp, or GetTempDirectory() when that is empty.
    QString Temp() const;
    // Where each kind of file goes, with a trailing "/".
    QString Data() const { return data.isEmpty() ? program : data; }
    QString Cache() const { return cache.isEmpty() ? program : cache; }
    QString State() const { return state.isEmpty() ? program : state; }
    QString Pictures() const { return pictures.isEmpty() ? program : pictures; }
    // The folder of the traffic reply fritz_test.txt, without a trailing "/", and the one its
    // script runs in, with one.
    QString Reply() const;
    QString ScriptWork() const { return state.isEmpty() ? program : state; }

    static TFolders OfProcess();
    // The folders of a mode: a portable folder at exeDir (with "/") and currentDir, or an
    // installed program for the user of xdg.
    static TFolders For(TFolderMode mode, const QString &exeDir, const QString &currentDir,
                        const TXdgFolders &xdg);
};

// The mode of an executable in exeDir (with its trailing "/"): portable when fritz_config.cfg
// lies there.
TFolderMode FolderModeOf(const QString &exeDir);
// The running program's mode, decided once from the real executable's folder; a portable folder
// while tests point the executable's folder elsewhere (SetExeDirForTesting).
TFolderMode ProcessFolderMode();

// The installed program's configuration folder for xdg, with a trailing "/".
QString ConfigurationFolder(const TXdgFolders &xdg);

// The program folder, with a trailing "/": file names are appended directly. In a portable
// folder the running executable's folder; for an installed program the configuration folder,
// where the user's scripts and sibling programs lie.
QString ExeDir();
// The process's current folder, without a trailing "/".
QString CurrentDir();
// Tests point the executable folder at a temporary folder; an empty text restores the real one.
// ExeDir is the process-wide default: the features take their folders from TFolders and hand
// them on (IsSafeProgramFile, CanLoadLibrary, ConfigurationPath take the folder); what follows
// ExeDir itself is the search for a bare program name (Process.h) and the start-up's warning
// about the program folder (ProgramFolderWarning).
void SetExeDirForTesting(const QString &dir);

// True when path names an existing regular file (or a link to one).
bool FileExists(const QString &path);
bool DirectoryExists(const QString &path);

} // namespace platform
