#!/usr/bin/env bash
# Installs lumora for the current user as a self-contained program folder, or removes it again.
#
#   scripts/install.sh [--dir DIR] [--autostart] [--binary PATH | --build-dir DIR]
#   scripts/install.sh --uninstall
#
#   --dir DIR        program folder (default ~/.local/opt/lumora)
#   --autostart      also start lumora in the tray at login
#   --binary PATH    install this already built executable instead of building one
#   --build-dir DIR  folder for the release build (default build-release in the source tree)
#   --uninstall      remove what an earlier install put in place; your configuration, phone
#                    book, logs and any file you changed or added stay
#
# The program keeps its configuration, logs and rating pictures beside its executable, so it
# lives in a folder of its own. Besides that folder the install writes a menu entry, the icon
# (several sizes and a scalable one) into the user's icon theme, optionally an autostart entry,
# and a list of what it wrote (~/.local/share/lumora/install-manifest), which the uninstall
# follows. No root rights needed. Existing fritz_config.cfg and fritz_telefon.cfg are never
# overwritten.
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true # '&' in a path stays '&' in ${x//a/b}

root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 2; }
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
manifest="$data_home/lumora/install-manifest"

dir="$HOME/.local/opt/lumora"
autostart=0
binary=""
build_dir="$root/build-release"
uninstall=0
while [ $# -gt 0 ]; do
    case "$1" in
    --dir) [ $# -ge 2 ] || { echo "install.sh: --dir needs a folder" >&2; exit 2; }; dir=$2; shift 2 ;;
    --autostart) autostart=1; shift ;;
    --binary) [ $# -ge 2 ] || { echo "install.sh: --binary needs a file" >&2; exit 2; }; binary=$2; shift 2 ;;
    --build-dir) [ $# -ge 2 ] || { echo "install.sh: --build-dir needs a folder" >&2; exit 2; }; build_dir=$2; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
# One line per item: "folder PATH" (the program folder), "dir PATH" (a folder the install
# created, removed again when empty), "own SUM PATH" (ours, always removed), "keep SUM PATH"
# (a sample or picture: removed only while it still has the content we wrote).
declare -A old_sum=()
declare -A old_kind=()
old_folder=""
old_dirs=()
read_manifest() {
    [ -f "$manifest" ] || return 0
    local line kind rest
    while IFS= read -r line; do
        kind=${line%% *}
        rest=${line#* }
        case "$kind" in
        folder) old_folder=$rest ;;
        dir) old_dirs+=("$rest") ;;
        own | keep) old_sum["${rest#* }"]=${rest%% *}; old_kind["${rest#* }"]=$kind ;;
        esac
    done <"$manifest"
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

# A file of ours that the user may change or replace: written when absent, updated when it
# still holds what we wrote last time (unless update=0), otherwise left alone.
place_keep() {
    local src=$1 dest=$2 update=$3 mode=${4:-644}
    if [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
        put_file "$src" "$dest" "$mode"
    elif [ -f "$dest" ] && [ ! -L "$dest" ] && [ "${old_kind[$dest]:-}" = keep ] &&
        [ "${old_sum[$dest]}" = "$(sum_of "$dest")" ]; then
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

write_entry() {
    local template=$1 dest=$2 text tmpdir
    text=$(<"$template")
    text=${text//@EXEC@/$(desktop_exec "$dir/lumora")}
    text=${text//@PATH@/$(desktop_string "$dir")}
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

if [ "$uninstall" = 1 ]; then
    read_manifest
    if [ ! -f "$manifest" ]; then
        say "lumora is not installed for this user (no $manifest)."
        exit 0
    fi
    say "Removing lumora from $old_folder"
    remove_listed
    # The router's last traffic reply: written anew at every start, nobody's data.
    [ -n "$old_folder" ] && rm -f -- "$old_folder/fritz_test.txt"
    rm -f -- "$manifest"
    rmdir -- "$(dirname "$manifest")" 2>/dev/null || true
    remove_dirs
    refresh_caches "$data_home/icons/hicolor"
    if [ -n "$old_folder" ] && [ -d "$old_folder" ]; then
        say "Left in $old_folder (yours):"
        (cd "$old_folder" && find . -mindepth 1 | sed 's|^\./|  |' | sort)
    fi
    say "lumora is uninstalled."
    exit 0
fi

# ------------------------------------------------------------------ install
dir=$(absolute "$dir")
dir=${dir%/}
case "$dir" in *$'\n'* | *$'\r'* | *$'\t'*) die "the program folder may not hold line breaks or tabs" ;; esac
[ -n "$dir" ] || die "the program folder may not be /"

read_manifest
if [ -n "$old_folder" ] && [ "$old_folder" != "$dir" ]; then
    die "lumora is already installed in $old_folder; run scripts/uninstall.sh first"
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
    make_dir "$(dirname "$manifest")"
    printf '%s\n' "${new_lines[@]}" >"$manifest.new.$$"
    mv -f -- "$manifest.new.$$" "$manifest"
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

say "Installing lumora into $dir"
new_lines=("folder $dir")
trap 'save_manifest' EXIT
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
put_file "$binary" "$dir/lumora" 755
record_file own "$dir/lumora"

# The configuration will hold the user's API keys.
place_keep "$root/packaging/fritz_config.cfg" "$dir/fritz_config.cfg" 0 600
place_keep "$root/packaging/fritz_telefon.cfg" "$dir/fritz_telefon.cfg" 0

pictures=()
if [ -d "$root/demo/pic" ]; then
    while IFS= read -r -d '' f; do pictures+=("$f"); done \
        < <(find "$root/demo/pic" -maxdepth 1 -type f -name 'app_*.jpg' -print0 | sort -z)
fi
if [ ${#pictures[@]} -gt 0 ]; then
    make_dir "$dir/pic"
    for f in "${pictures[@]}"; do place_keep "$f" "$dir/pic/$(basename "$f")" 1; done
else
    say "  (no rating pictures in demo/pic: none installed)"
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
write_entry "$root/packaging/lumora.desktop.in" "$apps/lumora.desktop"

autostart_file="$config_home/autostart/lumora.desktop"
if [ "$autostart" = 1 ]; then
    make_dir "$config_home/autostart"
    write_entry "$root/packaging/lumora-autostart.desktop.in" "$autostart_file"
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

say "Done. Start lumora from the menu (Lumora) or with: cd '$dir' && ./lumora"
if [ "$autostart" = 1 ]; then say "It starts in the tray at login ($autostart_file)."; fi
say "Configuration: $dir/fritz_config.cfg, phone book: $dir/fritz_telefon.cfg"
say "HTTPS lookups: link libcrypto.so.3 and libssl.so.3 into $dir (see the README, "HTTPS lookups")."
