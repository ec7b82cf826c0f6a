#!/usr/bin/env bash
# Installs lumora for the current user, without root rights, or removes it again.
#
#   scripts/install.sh [--autostart] [--binary PATH | --build-dir DIR]
#   scripts/install.sh --portable DIR [--autostart] [--binary PATH | --build-dir DIR]
#   scripts/install.sh --uninstall
#
#   --autostart      also start lumora in the tray at login
#   --portable DIR   install a portable folder in DIR instead (see below)
#   --binary PATH    install this already built executable instead of building one
#   --build-dir DIR  folder for the release build (default build-release in the source tree)
#   --uninstall      remove what an earlier install put in place; your configuration, phone
#                    book, logs and any file you changed or added stay
#
# By default it puts in place what the system package does, in ~/.local instead of /usr: the
# program ~/.local/bin/lumora, the samples fritz_config.cfg and fritz_telefon.cfg and the rating
# pictures pic/ in ~/.local/share/lumora/, the menu entry in ~/.local/share/applications, the
# icon (several sizes and a scalable one) in ~/.local/share/icons/hicolor, and with --autostart
# the entry that `lumora --autostart` writes. The program keeps each user's files in the XDG
# folders: its first start makes ~/.config/lumora/ (private to the user) and copies the samples
# there. A program folder of an earlier install in ~/.local/opt/lumora is left as it is; that
# first start copies the configuration, phone book, scripts and logs from it.
#
# With --portable DIR it puts the program, the samples (only where missing) and pic/ in DIR, and
# the menu and autostart entries start DIR/lumora in DIR: with fritz_config.cfg beside it the
# program keeps its configuration, logs and pictures in that folder.
#
# XDG_DATA_HOME and XDG_CONFIG_HOME are honoured (~/.local/share and ~/.config otherwise). A list
# of what was written (~/.local/share/lumora/install-manifest) tells the uninstall what to
# remove. An existing fritz_config.cfg or fritz_telefon.cfg is never overwritten, and nothing in
# ~/.config/lumora is touched.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true # '&' in a path stays '&' in ${x//a/b}

root=$(cd "$(dirname "$0")/.." && pwd)
case "${HOME:-}" in
/*) ;;
*) echo "install.sh: HOME is not set" >&2; exit 2 ;;
esac
# As the program reads them: a variable that is not an absolute path counts as unset.
xdg_base() {
    case "$1" in
    /*) printf '%s' "${1%/}" ;;
    *) printf '%s' "$HOME/$2" ;;
    esac
}
data_home=$(xdg_base "${XDG_DATA_HOME:-}" .local/share)
config_home=$(xdg_base "${XDG_CONFIG_HOME:-}" .config)
cache_home=$(xdg_base "${XDG_CACHE_HOME:-}" .cache)
state_home=$(xdg_base "${XDG_STATE_HOME:-}" .local/state)
share="$data_home/lumora"
manifest="$share/install-manifest"
bin_dir="$HOME/.local/bin"
# The program folder of earlier installs and of the earlier package's launcher.
old_default="$HOME/.local/opt/lumora"

portable=""
autostart=0
binary=""
build_dir="$root/build-release"
uninstall=0
while [ $# -gt 0 ]; do
    case "$1" in
    --portable) { [ $# -ge 2 ] && [ -n "$2" ]; } || { echo "install.sh: --portable needs a folder" >&2; exit 2; }; portable=$2; shift 2 ;;
    --dir) echo "install.sh: --dir is gone: --portable DIR installs a portable folder in DIR" >&2; exit 2 ;;
    --autostart) autostart=1; shift ;;
    --binary) [ $# -ge 2 ] || { echo "install.sh: --binary needs a file" >&2; exit 2; }; binary=$2; shift 2 ;;
    --build-dir) [ $# -ge 2 ] || { echo "install.sh: --build-dir needs a folder" >&2; exit 2; }; build_dir=$2; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*"; }
die() { printf 'install.sh: %s\n' "$*" >&2; exit 1; }

absolute() {
    case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
    esac
}

sum_of() { sha256sum -- "$1" | cut -d' ' -f1; }

# ------------------------------------------------------------------ the manifest
# One line per item: "installed PATH" (the program, installed into ~/.local) or "folder PATH" (a
# portable folder; earlier installs made only those), "dir PATH" (a folder the install created,
# removed again when empty), "own SUM PATH" (ours, always removed), "keep SUM PATH" (a sample,
# a picture or the autostart entry: removed only while it still has the content we wrote).
declare -A old_sum=()
declare -A old_kind=()
old_mode=""
old_target=""
old_dirs=()
read_manifest() {
    [ -f "$manifest" ] || return 0
    local line kind rest
    while IFS= read -r line; do
        kind=${line%% *}
        rest=${line#* }
        case "$kind" in
        installed | folder) old_mode=$kind; old_target=$rest ;;
        dir) old_dirs+=("$rest") ;;
        own | keep) old_sum["${rest#* }"]=${rest%% *}; old_kind["${rest#* }"]=$kind ;;
        esac
    done <"$manifest"
}

# An earlier program folder the install now leaves alone: what the manifest says of it and of
# the files in it is forgotten, so that neither this install nor an uninstall touches them.
forget_folder() {
    local folder=$1 path d kept=()
    for path in "${!old_kind[@]}"; do
        case "$path" in "$folder"/*) unset 'old_kind[$path]' 'old_sum[$path]' ;; esac
    done
    for d in "${old_dirs[@]}"; do
        case "$d" in "$folder" | "$folder"/*) ;; *) kept+=("$d") ;; esac
    done
    old_dirs=("${kept[@]}")
}

new_lines=()
record_dir() { new_lines+=("dir $1"); }
record_file() { new_lines+=("$1 $(sum_of "$2") $2"); }

# Creates a folder and each missing parent, recording the ones it made (outermost first).
make_dir() {
    local path=$1 parts=() p
    while [ ! -d "$path" ]; do
        parts=("$path" "${parts[@]}")
        p=$(dirname "$path")
        [ "$p" != "$path" ] || break
        path=$p
    done
    for p in "${parts[@]}"; do
        mkdir -- "$p"
        record_dir "$p"
    done
}

# Copies through a temporary name and renames, so a running program is not written into.
put_file() {
    local src=$1 dest=$2 mode=$3 tmp
    tmp="$(dirname "$dest")/.$(basename "$dest").new.$$"
    cp -- "$src" "$tmp"
    chmod "$mode" "$tmp"
    mv -f -- "$tmp" "$dest"
}

# Whether dest is a file of ours that the user left as we wrote it (or one we always own).
still_ours() {
    local dest=$1
    [ -f "$dest" ] && [ ! -L "$dest" ] || return 1
    case "${old_kind[$dest]:-}" in
    own) return 0 ;;
    keep) [ "${old_sum[$dest]}" = "$(sum_of "$dest")" ] ;;
    *) return 1 ;;
    esac
}

# A file of ours that the user may change or replace: written when absent, updated when it
# still holds what we wrote last time (unless update=0), otherwise left alone.
place_keep() {
    local src=$1 dest=$2 update=$3 mode=${4:-644}
    if [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
        put_file "$src" "$dest" "$mode"
    elif still_ours "$dest"; then
        if [ "$update" = 1 ]; then put_file "$src" "$dest" "$mode"; fi
    else
        say "  kept your $dest"
        return 0
    fi
    record_file keep "$dest"
}

# ------------------------------------------------------------------ desktop entries
# Exec takes a quoted argument with \ " ` $ escaped and % doubled; every value then escapes \.
desktop_exec() {
    local s=$1
    if [[ ! "$s" =~ ^[A-Za-z0-9/._+,:@-]+$ ]]; then
        s=${s//\\/\\\\}
        s=${s//\"/\\\"}
        s=${s//\`/\\\`}
        s=${s//\$/\\\$}
        s="\"$s\""
    fi
    s=${s//%/%%}
    printf '%s' "${s//\\/\\\\}"
}
desktop_string() { printf '%s' "${1//\\/\\\\}"; }

# The entry from its template: Exec starts program; Path (the current folder) only when a
# folder is given, since only a portable folder reads files from its current folder.
write_entry() {
    local template=$1 dest=$2 program=$3 folder=${4:-} text tmpdir
    text=$(<"$template")
    text=${text//@EXEC@/$(desktop_exec "$program")}
    if [ -n "$folder" ]; then
        text=${text//@PATH@/$(desktop_string "$folder")}
    else
        text=${text//$'\n'Path=@PATH@/}
    fi
    # Checked outside the menu folders, so that no half-checked entry ever shows up there.
    tmpdir=$(mktemp -d)
    printf '%s\n' "$text" >"$tmpdir/lumora.desktop"
    if command -v desktop-file-validate >/dev/null && ! desktop-file-validate "$tmpdir/lumora.desktop"; then
        rm -rf -- "$tmpdir"
        die "the generated $(basename "$dest") is not valid"
    fi
    put_file "$tmpdir/lumora.desktop" "$dest" 644
    rm -rf -- "$tmpdir"
    record_file own "$dest"
}

# The entry declares no MIME types, so no desktop database needs updating; menus watch the folder.
refresh_caches() {
    local hicolor=$1
    # Only a cache that already exists can go stale; without one the theme folders are read.
    if [ -f "$hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
        gtk-update-icon-cache -q -t -f "$hicolor" 2>/dev/null || true
    fi
    if [ -d "$hicolor" ]; then touch "$hicolor" 2>/dev/null || true; fi
}

autostart_file="$config_home/autostart/lumora.desktop"
writable=0

# ------------------------------------------------------------------ uninstall
remove_listed() {
    local path sum kept=()
    for path in "${!old_kind[@]}"; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        sum=${old_sum[$path]}
        if [ "${old_kind[$path]}" = own ] || { [ -f "$path" ] && [ "$(sum_of "$path")" = "$sum" ]; }; then
            rm -f -- "$path"
        else
            kept+=("$path")
        fi
    done
    if [ ${#kept[@]} -gt 0 ]; then
        say "Kept, because you changed them:"
        printf '  %s\n' "${kept[@]}"
    fi
}

# Deepest first: a longer path cannot be a parent of a shorter one.
remove_dirs() {
    local d
    while IFS= read -r d; do
        rmdir -- "${d#* }" 2>/dev/null || true
    done < <(for d in "${old_dirs[@]}"; do printf '%s %s\n' "${#d}" "$d"; done | sort -rn)
}

list_left() { # list_left FOLDER WHAT
    if [ -d "$1" ] && [ -n "$(find "$1" -mindepth 1 -print -quit)" ]; then
        say "Left in $1 ($2):"
        (cd "$1" && find . -mindepth 1 | sed 's|^\./|  |' | sort)
    fi
}

if [ "$uninstall" = 1 ]; then
    read_manifest
    if [ ! -f "$manifest" ]; then
        say "lumora is not installed for this user (no $manifest)."
        exit 0
    fi
    say "Removing lumora ($old_target)"
    remove_listed
    if [ "$old_mode" = folder ]; then
        # The router's last traffic reply: written anew at every start, nobody's data.
        rm -f -- "$old_target/fritz_test.txt"
    fi
    rm -f -- "$manifest"
    remove_dirs
    rmdir -- "$share" 2>/dev/null || true
    refresh_caches "$data_home/icons/hicolor"
    if [ "$old_mode" = folder ]; then
        list_left "$old_target" yours
    else
        list_left "$config_home/lumora" "your configuration, phone book and scripts"
        list_left "$share" "your logs"
        list_left "$state_home/lumora" "the program's state"
        list_left "$cache_home/lumora" "the router's names"
    fi
    if [ -f "$autostart_file" ]; then
        say "Left $autostart_file (not written by this install)."
    fi
    say "lumora is uninstalled."
    exit 0
fi

# ------------------------------------------------------------------ install
if [ -n "$portable" ]; then
    mode=folder
    dir=$(absolute "$portable")
    dir=${dir%/}
    case "$dir" in *$'\n'* | *$'\r'* | *$'\t'*) die "the program folder may not hold line breaks or tabs" ;; esac
    [ -n "$dir" ] || die "the program folder may not be /"
    target=$dir
    program="$dir/lumora"
else
    mode=installed
    program="$bin_dir/lumora"
    target=$program
fi

read_manifest
if [ "$old_mode" = installed ] && [ "$mode" = folder ]; then
    die "lumora is installed for this user as $old_target; run scripts/uninstall.sh first"
elif [ "$old_mode" = folder ] && [ "$mode" = folder ] && [ "$old_target" != "$dir" ]; then
    die "lumora is already installed in $old_target; run scripts/uninstall.sh first"
elif [ "$old_mode" = folder ] && [ "$mode" = installed ]; then
    if [ "$old_target" != "$old_default" ]; then
        die "lumora is installed as a portable folder in $old_target; update it with --portable '$old_target', or run scripts/uninstall.sh first (your files there stay)"
    fi
    forget_folder "$old_target"
fi

if [ -n "$binary" ]; then
    binary=$(absolute "$binary")
    [ -f "$binary" ] && [ -x "$binary" ] || die "$binary is no executable file"
else
    command -v cmake >/dev/null || die "cmake is missing: run scripts/setup.sh first (it installs the build tools)"
    build_dir=$(absolute "$build_dir")
    say "Building a release in $build_dir"
    generator=()
    if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
    cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF >/dev/null
    cmake --build "$build_dir" --target lumora
    binary="$build_dir/lumora"
fi

# Written at the end, and also when the install stops half-way, so that the uninstall always
# knows everything that was put in place.
save_manifest() {
    local line path
    declare -A seen=()
    for line in "${new_lines[@]}"; do
        seen["$line"]=1
        case "$line" in own\ * | keep\ *) seen["path ${line#* * }"]=1 ;; esac
    done
    for d in "${old_dirs[@]}"; do
        [ -n "${seen["dir $d"]:-}" ] || new_lines+=("dir $d")
    done
    for path in "${!old_kind[@]}"; do
        [ -n "${seen["path $path"]:-}" ] || new_lines+=("${old_kind[$path]} ${old_sum[$path]} $path")
    done
    make_private_dir "$share"
    printf '%s\n' "${new_lines[@]}" >"$manifest.new.$$"
    mv -f -- "$manifest.new.$$" "$manifest"
}

# ~/.local/share/lumora holds the installed program's logs too: made private, like the program
# makes it. A folder that is there already keeps its mode.
make_private_dir() {
    if [ ! -d "$1" ]; then
        make_dir "$1"
        chmod 700 -- "$1"
    fi
}

# Someone besides the user may write: the world write bit, or the group write bit of a group
# that is not the user's own private group.
others_can_write() {
    local mode group
    mode=$(stat -L -c %a -- "$1")
    group=$(stat -L -c %G -- "$1")
    (( 8#$mode & 8#002 )) && return 0
    (( 8#$mode & 8#020 )) && [ "$group" != "$(id -un)" ] && return 0
    return 1
}

pictures=()
if [ -d "$root/demo/pic" ]; then
    while IFS= read -r -d '' f; do pictures+=("$f"); done \
        < <(find "$root/demo/pic" -maxdepth 1 -type f -name 'app_*.jpg' -print0 | sort -z)
fi
place_pictures() {
    local folder=$1 f
    if [ ${#pictures[@]} -gt 0 ]; then
        make_dir "$folder"
        for f in "${pictures[@]}"; do place_keep "$f" "$folder/$(basename "$f")" 1; done
    else
        say "  (no rating pictures in demo/pic: none installed)"
    fi
}

new_lines=("$mode $target")
trap 'save_manifest' EXIT
if [ "$mode" = installed ]; then
    say "Installing lumora as $program"
    if [ -n "$old_target" ] && [ "$old_mode" = folder ]; then
        say "  the earlier program folder $old_target stays as it is;"
        if [ -d "$config_home/lumora" ]; then
            say "  lumora uses your configuration in $config_home/lumora"
        else
            say "  lumora's first start copies your configuration, phone book, scripts and logs from it"
        fi
    fi
    make_dir "$bin_dir"
    put_file "$binary" "$program" 755
    record_file own "$program"
    if [ -e "$bin_dir/fritz_config.cfg" ]; then
        say "  warning: $bin_dir/fritz_config.cfg makes lumora run as a portable folder in $bin_dir"
    fi
    # The samples the first start copies into ~/.config/lumora, and the pictures: like the
    # package's in /usr/share/lumora, brought up to date unless you changed them.
    make_private_dir "$share"
    place_keep "$root/packaging/fritz_config.cfg" "$share/fritz_config.cfg" 1
    place_keep "$root/packaging/fritz_telefon.cfg" "$share/fritz_telefon.cfg" 1
    place_pictures "$share/pic"
else
    say "Installing lumora into $dir"
    # The program starts scripts and loads libraries from its folder: nobody else may write there.
    if [ -d "$dir" ]; then
        if others_can_write "$dir"; then
            say "  warning: other users can write to $dir; lumora starts and loads nothing from it"
            say "  until you run: chmod go-w '$dir'"
        fi
    else
        make_dir "$dir"
        chmod 700 -- "$dir"
    fi
    put_file "$binary" "$program" 755
    record_file own "$program"
    # These are the user's configuration and phone book from now on. The configuration will
    # hold the user's API keys.
    place_keep "$root/packaging/fritz_config.cfg" "$dir/fritz_config.cfg" 0 600
    place_keep "$root/packaging/fritz_telefon.cfg" "$dir/fritz_telefon.cfg" 0
    place_pictures "$dir/pic"
fi

hicolor="$data_home/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
    make_dir "$hicolor/${size}x$size/apps"
    put_file "$root/app/icons/lumora-$size.png" "$hicolor/${size}x$size/apps/lumora.png" 644
    record_file own "$hicolor/${size}x$size/apps/lumora.png"
done
make_dir "$hicolor/scalable/apps"
put_file "$root/app/icons/lumora.svg" "$hicolor/scalable/apps/lumora.svg" 644
record_file own "$hicolor/scalable/apps/lumora.svg"

apps="$data_home/applications"
make_dir "$apps"
if [ "$mode" = installed ]; then
    write_entry "$root/packaging/lumora.desktop.in" "$apps/lumora.desktop" "$program"
else
    write_entry "$root/packaging/lumora.desktop.in" "$apps/lumora.desktop" "$program" "$dir"
fi

if [ "$autostart" = 1 ]; then
    if [ -e "$autostart_file" ] || [ -L "$autostart_file" ]; then
        writable=0
        still_ours "$autostart_file" && writable=1
    else
        writable=1
    fi
    if [ "$writable" = 0 ]; then
        say "  kept the autostart entry $autostart_file, which this install did not write"
    elif [ "$mode" = installed ]; then
        make_dir "$config_home/autostart"
        # The program's own entry, the one `lumora --no-autostart` removes again.
        XDG_CONFIG_HOME="$config_home" "$program" --autostart >/dev/null ||
            die "lumora --autostart failed"
        record_file keep "$autostart_file"
    else
        make_dir "$config_home/autostart"
        write_entry "$root/packaging/lumora-autostart.desktop.in" "$autostart_file" "$program" "$dir"
    fi
fi

# What the last install wrote and this one did not (an autostart entry no longer asked for)
# goes; folders it made stay listed so that the uninstall can remove them.
declare -A now=()
for line in "${new_lines[@]}"; do
    case "$line" in own\ * | keep\ *) now["${line#* * }"]=1 ;; esac
done
for path in "${!old_kind[@]}"; do
    [ -n "${now[$path]:-}" ] && continue
    if [ "${old_kind[$path]}" = own ] || { [ -f "$path" ] && [ "$(sum_of "$path")" = "${old_sum[$path]}" ]; }; then
        rm -f -- "$path"
    fi
done
old_kind=()
old_sum=()
trap - EXIT
save_manifest
refresh_caches "$hicolor"

if [ "$mode" = installed ]; then
    case ":${PATH:-}:" in
    *":$bin_dir:"*) say "Done. Start lumora from the menu (Lumora) or with: lumora" ;;
    *)
        say "Done. Start lumora from the menu (Lumora) or with: $program"
        say "  $bin_dir is not on your PATH yet, and the autostart entry starts lumora by its name."
        say "  The ~/.profile of Debian and Ubuntu adds the folder from the next login on, once it"
        say "  exists; otherwise add it to PATH yourself."
        ;;
    esac
    if [ "$autostart" = 1 ] && [ "$writable" = 1 ]; then say "It starts in the tray at login ($autostart_file)."; fi
    say "Configuration and phone book: $config_home/lumora/ (fritz_config.cfg, fritz_telefon.cfg)"
    if [ -f "$config_home/lumora/fritz_config.cfg" ]; then
        :
    elif [ -d "$old_default" ]; then
        say "  made at the first start, with your files copied from $old_default"
    else
        say "  made at the first start, from the samples in $share"
    fi
    say "HTTPS lookups use the system's OpenSSL 3 (libssl3) when it is installed."
else
    say "Done. Start lumora from the menu (Lumora) or with: cd '$dir' && ./lumora"
    if [ "$autostart" = 1 ] && [ "$writable" = 1 ]; then say "It starts in the tray at login ($autostart_file)."; fi
    say "Configuration: $dir/fritz_config.cfg, phone book: $dir/fritz_telefon.cfg"
    say "HTTPS lookups: link libcrypto.so.3 and libssl.so.3 into $dir (see the README, \"HTTPS lookups\")."
fi
