#!/bin/bash
# lumora: starts Lumora for the user who calls it.
#
#   lumora [ARGUMENTS...]   prepare ~/.local/opt/lumora, then start the program from there
#   lumora --autostart      start Lumora in the tray at every login of this user
#   lumora --no-autostart   no longer start it at login
#   lumora --help, --version
# The last four are the program's; this script hands them to it without preparing anything.
#
# The program keeps its configuration, phone book, logs, pictures and helper programs beside its
# executable and looks for some files in its current folder. A package cannot put such files
# into /usr for each user, so every user gets a program folder of their own, the one that
# scripts/install.sh makes as well: ~/.local/opt/lumora, private to the user (mode 700).
# At each start this script
#   - copies the samples fritz_config.cfg and fritz_telefon.cfg only where they are missing,
#   - puts the rating pictures in place, and updates one only while it is still the copy put
#     there before (a picture the user replaced stays),
#   - links the system's OpenSSL 3 beside the program once (HTTPS lookups); links the user
#     removed stay removed,
#   - brings the program copy up to date after a package update, but never replaces a program
#     it did not put there (a per-user install from the source tree keeps its own),
# and then starts the program from that folder, with the folder as the current folder.
# What it put in place is listed in the folder's .package-state. It never removes anything.
set -euo pipefail

me=lumora
say() { printf '%s: %s\n' "$me" "$*" >&2; }
die() {
    say "$*"
    exit 1
}

# The package's files lie relative to this script: PREFIX/bin/lumora, PREFIX/libexec/lumora/lumora,
# PREFIX/share/lumora.
self=$(readlink -f -- "${BASH_SOURCE[0]}")
prefix=$(dirname -- "$(dirname -- "$self")")
program="$prefix/libexec/lumora/lumora"
share="$prefix/share/lumora"
[ -x "$program" ] || die "Das Programm $program fehlt. Ist das Paket lumora vollständig installiert?"

# The help, the version and the autostart entry are the program's own and need no program
# folder: the package's program answers them at once.
for arg in "$@"; do
    case "$arg" in
    -h | --help | -v | --version | --autostart | --no-autostart) exec "$program" "$@" ;;
    esac
done

case "${HOME:-}" in
/*) ;;
*) die "HOME ist nicht gesetzt." ;;
esac

dir="$HOME/.local/opt/lumora"
if [ ! -e "$dir" ] && [ ! -L "$dir" ]; then
    mkdir -p -- "$(dirname -- "$dir")"
    # A second start (autostart and the menu at once) may make it at the same moment.
    mkdir -m 700 -- "$dir" 2>/dev/null || [ -d "$dir" ] || die "$dir kann nicht angelegt werden."
fi
[ -d "$dir" ] || die "$dir ist kein Ordner."
[ -O "$dir" ] || die "$dir gehört nicht $(id -un 2>/dev/null || id -u); Lumora startet nicht aus einem fremden Ordner."
# The program starts scripts and loads libraries from this folder; it refuses both while others
# may write there. Say so here, where the user can act on it.
# Others: the world write bit, or the group write bit of a group not the user's private one.
mode=$(stat -L -c %a -- "$dir")
if ((8#$mode & 8#002)) || { ((8#$mode & 8#020)) && [ "$(stat -L -c %G -- "$dir")" != "$(id -un 2>/dev/null)" ]; }; then
    say "Warnung: andere Benutzer dürfen in $dir schreiben; Lumora startet und lädt von dort nichts,"
    say "bis Sie ausführen: chmod go-w '$dir'"
fi

# One preparation at a time (autostart and a menu start at once); the lock ends with the
# descriptor, which the program does not inherit.
exec 9<"$dir"
flock 9

sum_of() { sha256sum -- "$1" | cut -d' ' -f1; }

# The state: one line per item, "SUM NAME" for a file copied from the package (SUM of the copy
# as written), "link NAME" for a link made once.
state="$dir/.package-state"
declare -A placed=()
if [ -f "$state" ]; then
    while read -r sum name; do
        if [ -n "${name:-}" ]; then placed["$name"]=$sum; fi
    done <"$state"
fi
changed=0

# Copies through a temporary name and renames, so that a running program is never written into.
put_copy() { # put_copy SOURCE NAME MODE
    local tmp
    tmp="$(dirname -- "$dir/$2")/.$(basename -- "$2").new.$$"
    cp -- "$1" "$tmp"
    chmod "$3" -- "$tmp"
    mv -f -- "$tmp" "$dir/$2"
    placed["$2"]=$(sum_of "$dir/$2")
    changed=1
}

# A file from the package: put in place where missing; replaced by a newer package copy only
# while it still is what was put there (update=1); anything else is the user's and stays. A file
# that equals the package's counts as put there, whoever wrote it.
place() { # place SOURCE NAME MODE UPDATE
    local src=$1 name=$2 mode=$3 update=$4 dest="$dir/$2" now
    if [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
        put_copy "$src" "$name" "$mode"
        return 0
    fi
    [ -f "$dest" ] && [ ! -L "$dest" ] || return 0
    now=$(sum_of "$dest")
    if cmp -s -- "$src" "$dest"; then
        if [ "${placed[$name]:-}" != "$now" ]; then
            placed["$name"]=$now
            changed=1
        fi
    elif [ "$update" = 1 ] && [ "$now" = "${placed[$name]:-}" ]; then
        put_copy "$src" "$name" "$mode"
    fi
    return 0
}

# The program. A copy that is neither the package's nor the one put here before belongs to
# someone else (an install from the source tree, the user's own build) and is started as it is.
if [ -f "$dir/lumora" ] && ! cmp -s -- "$program" "$dir/lumora" && [ -z "${placed[lumora]:-}" ]; then
    say "$dir/lumora stammt nicht aus dem Paket und bleibt, wie es ist."
else
    place "$program" lumora 755 1
fi

# The configuration will hold the user's API keys and router password.
place "$share/fritz_config.cfg" fritz_config.cfg 600 0
place "$share/fritz_telefon.cfg" fritz_telefon.cfg 644 0

if [ -d "$share/pic" ]; then
    [ -e "$dir/pic" ] || [ -L "$dir/pic" ] || mkdir -- "$dir/pic"
    if [ -d "$dir/pic" ] && [ ! -L "$dir/pic" ]; then
        for f in "$share"/pic/app_*.jpg; do
            if [ -f "$f" ]; then place "$f" "pic/$(basename -- "$f")" 644 1; fi
        done
    fi
fi

# The OpenSSL libraries that the program loads from its folder for its HTTPS lookups: those
# that its libcurl uses.
libraries=""
for lib in libcrypto.so.3 libssl.so.3; do
    [ -z "${placed[$lib]:-}" ] || continue
    if [ -e "$dir/$lib" ] || [ -L "$dir/$lib" ]; then continue; fi
    [ -n "$libraries" ] || libraries=$(ldd -- "$program" 2>/dev/null || true)
    target=$(printf '%s\n' "$libraries" | sed -n "s|^[[:space:]]*$lib => \(/[^ ]*\) .*|\1|p" | head -n 1)
    [ -n "$target" ] || continue
    ln -s -- "$target" "$dir/$lib"
    placed["$lib"]="link"
    changed=1
done

if [ "$changed" = 1 ]; then
    for name in "${!placed[@]}"; do printf '%s %s\n' "${placed[$name]}" "$name"; done |
        sort -k2 >"$state.new.$$"
    mv -f -- "$state.new.$$" "$state"
fi
exec 9<&-

cd -- "$dir"
exec "$dir/lumora" "$@"
