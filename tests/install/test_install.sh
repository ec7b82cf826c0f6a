#!/usr/bin/env bash
# Runs scripts/install.sh and scripts/uninstall.sh against throwaway home folders, starts the
# installed program once in each of its two ways (in a private network namespace, offscreen) and
# checks what they leave behind.
#
#   tests/install/test_install.sh [--binary PATH | --build-dir DIR]
#
# --binary installs an already built executable (no build); without it the first install makes
# a real release build (in --build-dir, default build-release) and later ones reuse it.
# The program's starts need `unshare -rn` (user and network namespaces): the sample configuration
# names fritz.box, whose lookup must not leave the machine. Without them they are skipped, and
# said so.
# Ends with the line "N passed, M failed"; exits non-zero when a check failed.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
binary=""
build_dir="$root/build-release"
while [ $# -gt 0 ]; do
    case "$1" in
    --binary) binary=$(realpath "$2"); shift 2 ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift 2 ;;
    *) echo "test_install.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

passed=0
failed=0
ok() {
    if [ "$1" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $2"
    fi
}
check() { # check "description" command...
    local what=$1
    shift
    "$@" >/dev/null 2>&1
    ok $? "$what"
}
same() { cmp -s -- "$1" "$2"; }
absent() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
mode_is() { [ "$(stat -c %a -- "$2")" = "$1" ]; }

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
log="$work/log"

# A fresh home with no XDG variables of the caller's session leaking in.
new_home() {
    local h="$work/$1"
    mkdir -p "$h"
    chmod 700 "$h"
    printf '%s' "$h"
}
# Variables for the scripts and the program besides HOME, as NAME=VALUE (the XDG test sets some).
extra_env=()
run() { # run HOME script args...
    local home=$1 script=$2
    shift 2
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_DATA_DIRS \
        HOME="$home" "${extra_env[@]}" bash "$root/scripts/$script" "$@" >>"$log" 2>&1
}
install_args() {
    if [ -n "$binary" ]; then printf '%s\n' --binary "$binary"; else printf '%s\n' --build-dir "$build_dir"; fi
}
mapfile -t first_args < <(install_args)

files_under() { (cd "$1" && find . -mindepth 1 \( -type f -o -type l \) | sort); }
# Each file under a folder with its content's sum, to see that nothing in it changed.
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | sort && find . -type f -exec sha256sum {} + | sort -k2); }

pictures=()
while IFS= read -r -d '' f; do pictures+=("$(basename "$f")"); done \
    < <(find "$root/demo/pic" -maxdepth 1 -type f -name 'app_*.jpg' -print0 2>/dev/null | sort -z)

entry_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# ------------------------------------------------------------------ starting the program
can_start=0
if unshare -rn true 2>/dev/null; then can_start=1; else echo "SKIPPED: the program's starts (unshare -rn is not available)"; fi
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
# Whether our child pid still runs (an ended one stays a zombie until waited for).
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ]
}
# start HOME PROGRAM FOLDER FILE: starts PROGRAM in FOLDER as the menu entry would, with nothing
# of the caller's session (no display but offscreen, no bus, no network), and waits until the
# call monitor has been tried (and refused: there is no router) and the traffic script FILE has
# been written. Then the program is ended by its pid. Fails when the program ended by itself or
# the wait ran out; its messages are in $work/start.err.
start() {
    local home=$1 program=$2 folder=$3 file=$4 pid i status=1
    : >"$work/start.err"
    (cd "$folder" && exec env -i HOME="$home" PATH=/usr/bin:/bin "${extra_env[@]}" \
        XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='lumora.*=true' \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        unshare -rn -- "$program" >>"$log" 2>"$work/start.err") &
    pid=$!
    for ((i = 0; i < 200; i++)); do
        # file: a file the start writes, or (not a path) a diagnostic line's text it prints.
        if grep -q 'Keine Verbindung' "$work/start.err" &&
            if [[ $file == /* ]]; then [ -f "$file" ]; else grep -qF "$file" "$work/start.err"; fi; then
            status=0
            break
        fi
        running "$pid" || break
        sleep 0.1
    done
    if running "$pid"; then
        kill "$pid"
        for ((i = 0; i < 50; i++)); do running "$pid" || break; sleep 0.1; done
        running "$pid" && kill -KILL "$pid"
    else
        status=1
    fi
    wait "$pid" 2>/dev/null
    if [ "$status" != 0 ]; then
        echo "--- the program's messages"
        cat "$work/start.err"
    fi
    return $status
}

# A folder private to the user (700), with nothing in it that others could write.
private_tree() { mode_is 700 "$1" && [ -z "$(find "$1" -perm /022)" ]; }

# ------------------------------------------------------------------ fresh home, installed
echo "== fresh install with autostart"
h=$(new_home fresh)
run "$h" install.sh "${first_args[@]}" --autostart
ok $? "install into a fresh home succeeds"
[ -n "$binary" ] || binary="$build_dir/lumora"
args=(--binary "$binary")
program="$h/.local/bin/lumora"
share="$h/.local/share/lumora"
check "program is in place and executable" test -x "$program"
check "program is the built one" same "$binary" "$program"
check "nothing else beside the program" test "$(ls -A "$h/.local/bin")" = lumora
check "the shared folder is private to the user (it holds the logs too)" mode_is 700 "$share"
check "sample configuration in the shared folder" same "$root/packaging/fritz_config.cfg" "$share/fritz_config.cfg"
check "sample phone book in the shared folder" same "$root/packaging/fritz_telefon.cfg" "$share/fritz_telefon.cfg"
for p in "${pictures[@]}"; do
    check "rating picture $p in the shared folder" same "$root/demo/pic/$p" "$share/pic/$p"
done
for size in 16 22 24 32 48 64 128 256; do
    check "icon ${size}x$size in the theme" same "$root/app/icons/lumora-$size.png" \
        "$h/.local/share/icons/hicolor/${size}x$size/apps/lumora.png"
done
check "scalable icon in the theme" same "$root/app/icons/lumora.svg" \
    "$h/.local/share/icons/hicolor/scalable/apps/lumora.svg"
menu="$h/.local/share/applications/lumora.desktop"
auto="$h/.config/autostart/lumora.desktop"
check "menu entry is valid" desktop-file-validate "$menu"
check "autostart entry is valid" desktop-file-validate "$auto"
check "menu entry starts the installed program" test "$(entry_value "$menu" Exec)" = "$program"
check "menu entry sets no working folder" test -z "$(entry_value "$menu" Path)"
check "menu entry shows the icon" test "$(entry_value "$menu" Icon)" = lumora
check "menu entry has a German comment" grep -q '^Comment=.*Anrufe' "$menu"
check "menu entry is filed under telephony and network" grep -q '^Categories=Network;Telephony;' "$menu"
check "autostart entry is the program's own (lumora --autostart)" test "$(entry_value "$auto" Exec)" = lumora
check "autostart entry is skipped once the program is gone" test "$(entry_value "$auto" TryExec)" = lumora
check "autostart entry is enabled" grep -qx 'X-GNOME-Autostart-enabled=true' "$auto"
check "the install made no configuration folder" absent "$h/.config/lumora"
check "the install made no earlier program folder" absent "$h/.local/opt"

run "$h" uninstall.sh
ok $? "uninstall succeeds"
left=$(cd "$h" && find . -mindepth 1)
check "uninstall leaves a fresh home empty" test -z "$left"
[ -z "$left" ] || printf '  left: %s\n' $left

run "$h" uninstall.sh
ok $? "a second uninstall finds nothing and succeeds"

# ------------------------------------------------------------------ the installed program's start
echo "== the installed program's first start"
h=$(new_home started)
program="$h/.local/bin/lumora"
share="$h/.local/share/lumora"
config="$h/.config/lumora"
run "$h" install.sh "${args[@]}"
ok $? "install succeeds"
mkdir -p "$work/started-cwd"
if [ "$can_start" = 1 ]; then
    # No system data folders: the samples can only come from ~/.local/share/lumora.
    extra_env=(XDG_DATA_DIRS="$work/no-data")
    # With the sample alone the settings window opens first; the router's steps wait for it.
    start "$h" "$program" "$work/started-cwd" "lumora.ui: settings: first start"
    ok $? "the installed program starts and opens its settings"
    extra_env=()
    check "the configuration folder is private to the user" mode_is 700 "$config"
    check "the configuration is copied from the per-user sample" same "$share/fritz_config.cfg" "$config/fritz_config.cfg"
    check "the configuration is private to the user" mode_is 600 "$config/fritz_config.cfg"
    check "the phone book is copied from the per-user sample" same "$share/fritz_telefon.cfg" "$config/fritz_telefon.cfg"
    check "the phone book is private to the user" mode_is 600 "$config/fritz_telefon.cfg"
    check "the call history is made in the data folder, private to the user" \
        mode_is 600 "$share/fritz_anrufliste.sqlite"
    for folder in "$config" "$share" "$h/.cache/lumora" "$h/.local/state/lumora"; do
        check "${folder#"$h"/} is private to the user" private_tree "$folder"
    done
    check "nothing written beside the program" test "$(ls -A "$h/.local/bin")" = lumora
    check "nothing written in the current folder" test -z "$(ls -A "$work/started-cwd")"
    check "no earlier program folder made" absent "$h/.local/opt"
    check "the program is still the installed one" same "$binary" "$program"

    # The user sets up the router; the program has written its files.
    printf '[MAIN]\r\nIP=192.168.178.1\r\n' >"$config/fritz_config.cfg"
    printf 'a call\r\n' >"$share/fritzcalls.txt"
    user_config=$(snapshot "$config")
    user_state=$(snapshot "$h/.local/state/lumora")
    run "$h" uninstall.sh
    ok $? "uninstall after a start succeeds"
    check "uninstall leaves the configuration folder as it was" test "$(snapshot "$config")" = "$user_config"
    check "uninstall leaves the program's state" test "$(snapshot "$h/.local/state/lumora")" = "$user_state"
    check "uninstall leaves the logs" test -f "$share/fritzcalls.txt"
    check "uninstall leaves the call history" test -f "$share/fritz_anrufliste.sqlite"
    check "uninstall leaves the logs folder private" mode_is 700 "$share"
    check "uninstall removes the program" absent "$program"
    check "uninstall removes the samples" absent "$share/fritz_config.cfg"
    check "uninstall removes the pictures" absent "$share/pic"
    check "uninstall removes the menu entry" absent "$h/.local/share/applications"
    check "uninstall removes the manifest" absent "$share/install-manifest"
fi

# ------------------------------------------------------------------ an earlier install's folder
echo "== install beside an earlier install's program folder"
h=$(new_home earlier)
old="$h/.local/opt/lumora"
# What an earlier install left: its program folder with the user's files in it, the entries
# starting the program there, and its manifest.
mkdir -p "$old/pic" "$h/.local/share/applications" "$h/.local/share/icons/hicolor/48x48/apps" \
    "$h/.config/autostart" "$h/.local/share/lumora"
chmod 700 "$old"
cp "$binary" "$old/lumora"
cp "$root/packaging/fritz_telefon.cfg" "$old/fritz_telefon.cfg"
printf '[MAIN]\r\nIP=192.168.178.1\r\n' >"$old/fritz_config.cfg"
printf 'a call\r\n' >"$old/fritzcalls.txt"
printf 'curl ...\r\n' >"$old/fritz_traffic.cmd"
printf 'jpeg' >"$old/pic/app_1.jpg"
cp "$root/app/icons/lumora-48.png" "$h/.local/share/icons/hicolor/48x48/apps/lumora.png"
for e in "$h/.local/share/applications/lumora.desktop" "$h/.config/autostart/lumora.desktop"; do
    printf '[Desktop Entry]\nType=Application\nName=Lumora\nExec=%s/lumora\nPath=%s\n' "$old" "$old" >"$e"
done
{
    printf 'folder %s\n' "$old"
    for d in "$h/.local/opt" "$old" "$old/pic"; do printf 'dir %s\n' "$d"; done
    printf 'own %s %s\n' "$(sha256sum <"$old/lumora" | cut -d' ' -f1)" "$old/lumora"
    printf 'keep %s %s\n' "$(sha256sum <"$root/packaging/fritz_config.cfg" | cut -d' ' -f1)" "$old/fritz_config.cfg"
    for f in "$old/fritz_telefon.cfg" "$old/pic/app_1.jpg" "$h/.local/share/icons/hicolor/48x48/apps/lumora.png" \
        "$h/.local/share/applications/lumora.desktop" "$h/.config/autostart/lumora.desktop"; do
        case "$f" in "$old"/*) kind=keep ;; *) kind=own ;; esac
        printf '%s %s %s\n' "$kind" "$(sha256sum <"$f" | cut -d' ' -f1)" "$f"
    done
} >"$h/.local/share/lumora/install-manifest"
before=$(snapshot "$old")

run "$h" install.sh "${args[@]}"
ok $? "install beside the earlier folder succeeds"
check "install says it leaves the earlier folder alone" grep -q "$old stays as it is" "$log"
check "install leaves the earlier folder as it was" test "$(snapshot "$old")" = "$before"
check "the manifest no longer lists the earlier folder" \
    bash -c '! grep -qF -- "$1" "$2"' _ "$old" "$h/.local/share/lumora/install-manifest"
check "menu entry now starts the installed program" \
    test "$(entry_value "$h/.local/share/applications/lumora.desktop" Exec)" = "$h/.local/bin/lumora"
check "the earlier autostart entry, not asked for again, is gone" absent "$h/.config/autostart/lumora.desktop"
if [ "$can_start" = 1 ]; then
    config="$h/.config/lumora"
    start "$h" "$h/.local/bin/lumora" "$h" "$config/fritz_traffic.cmd"
    check "the installed program starts after an earlier install" test $? = 0
    check "its first start takes over the earlier configuration" same "$old/fritz_config.cfg" "$config/fritz_config.cfg"
    check "its first start takes over the earlier traffic script" same "$old/fritz_traffic.cmd" "$config/fritz_traffic.cmd"
    check "its first start takes over the earlier logs" same "$old/fritzcalls.txt" "$h/.local/share/lumora/fritzcalls.txt"
    check "the taken configuration is private to the user" mode_is 600 "$config/fritz_config.cfg"
    check "the earlier folder is still as it was" test "$(snapshot "$old")" = "$before"
fi
run "$h" uninstall.sh
ok $? "uninstall beside the earlier folder succeeds"
check "uninstall leaves the earlier folder as it was" test "$(snapshot "$old")" = "$before"
check "uninstall removes the installed program" absent "$h/.local/bin/lumora"
check "uninstall removes the menu entry" absent "$h/.local/share/applications/lumora.desktop"
check "uninstall removes the icon" absent "$h/.local/share/icons/hicolor/48x48/apps/lumora.png"

# ------------------------------------------------------------------ XDG folders of the user's choice
echo "== XDG_DATA_HOME and XDG_CONFIG_HOME"
h=$(new_home xdg)
extra_env=(XDG_DATA_HOME="$h/data" XDG_CONFIG_HOME="$h/conf")
run "$h" install.sh "${args[@]}" --autostart
ok $? "install with XDG folders of the user's choice succeeds"
check "samples in XDG_DATA_HOME" same "$root/packaging/fritz_config.cfg" "$h/data/lumora/fritz_config.cfg"
check "menu entry in XDG_DATA_HOME" desktop-file-validate "$h/data/applications/lumora.desktop"
check "icon in XDG_DATA_HOME" test -f "$h/data/icons/hicolor/scalable/apps/lumora.svg"
check "autostart entry in XDG_CONFIG_HOME" desktop-file-validate "$h/conf/autostart/lumora.desktop"
check "the program still goes into ~/.local/bin" test -x "$h/.local/bin/lumora"
check "nothing in ~/.local/share or ~/.config" test -z "$(cd "$h" && find .config .local/share 2>/dev/null)"
if [ "$can_start" = 1 ]; then
    extra_env+=(XDG_DATA_DIRS="$work/no-data")
    start "$h" "$h/.local/bin/lumora" "$h" "lumora.ui: settings: first start"
    ok $? "the installed program starts with those folders"
    extra_env=(XDG_DATA_HOME="$h/data" XDG_CONFIG_HOME="$h/conf")
    check "its configuration is made in XDG_CONFIG_HOME from the sample in XDG_DATA_HOME" \
        same "$h/data/lumora/fritz_config.cfg" "$h/conf/lumora/fritz_config.cfg"
    check "the configuration folder there is private to the user" mode_is 700 "$h/conf/lumora"
fi
run "$h" uninstall.sh
ok $? "uninstall with those folders succeeds"
check "uninstall removes the autostart entry it wrote" absent "$h/conf/autostart/lumora.desktop"
check "uninstall removes the menu entry there" absent "$h/data/applications/lumora.desktop"
if [ "$can_start" = 1 ]; then
    check "uninstall leaves the configuration there" test -f "$h/conf/lumora/fritz_config.cfg"
fi
extra_env=()

# ------------------------------------------------------------------ an edited sample
echo "== edited sample and upgrade"
h=$(new_home edited)
share="$h/.local/share/lumora"
run "$h" install.sh "${args[@]}"
ok $? "install succeeds"
printf '030999=Nachbar\r\n' >>"$share/fritz_telefon.cfg"
cp "$share/fritz_telefon.cfg" "$work/edited.cfg"
run "$h" install.sh "${args[@]}"
check "reinstall keeps the edited sample" same "$work/edited.cfg" "$share/fritz_telefon.cfg"
check "reinstall says it kept it" grep -q "kept your $share/fritz_telefon.cfg" "$log"
run "$h" uninstall.sh
check "uninstall keeps the edited sample" same "$work/edited.cfg" "$share/fritz_telefon.cfg"
check "uninstall removes the unchanged sample" absent "$share/fritz_config.cfg"
check "uninstall removes the program" absent "$h/.local/bin/lumora"

h=$(new_home edited-portable)
dir="$h/Lumora"
run "$h" install.sh "${args[@]}" --portable "$dir"
ok $? "portable install succeeds"
printf '030999=Nachbar\r\n' >>"$dir/fritz_telefon.cfg"
cp "$dir/fritz_telefon.cfg" "$work/edited.cfg"
run "$h" install.sh "${args[@]}" --portable "$dir"
check "reinstall keeps the edited phone book" same "$work/edited.cfg" "$dir/fritz_telefon.cfg"
run "$h" uninstall.sh
check "uninstall keeps the edited phone book" same "$work/edited.cfg" "$dir/fritz_telefon.cfg"
check "uninstall removes the unchanged sample configuration" absent "$dir/fritz_config.cfg"
check "uninstall removes the portable program" absent "$dir/lumora"

# ------------------------------------------------------------------ a portable folder
echo "== portable folder over the user's own files"
h=$(new_home portable)
dir="$h/Lumora"
mkdir -p "$dir"
printf '[MAIN]\r\nIP=192.168.178.1\r\n' >"$dir/fritz_config.cfg"
printf '[NUMMNERN]\r\n030123456=Oma Erna\r\n' >"$dir/fritz_telefon.cfg"
printf 'log\r\n' >"$dir/fritzcalls.txt"
printf 'log\r\n' >"$dir/verbrauch.txt"
printf 'log\r\n' >"$dir/ips.txt"
printf 'curl ...\r\n' >"$dir/fritz_traffic.cmd"
mkdir -p "$work/keep"
cp -p "$dir"/* "$work/keep/"
user_files=$(files_under "$dir")

chmod 775 "$dir"
run "$h" install.sh "${args[@]}" --portable "$dir" --autostart
ok $? "portable install over existing files succeeds"
check "an existing program folder keeps its mode" mode_is 775 "$dir"
if [ "$(stat -c %G "$dir")" != "$(id -un)" ]; then
    check "a program folder others can write is reported" grep -q "chmod go-w '$dir'" "$log"
fi
chmod 700 "$dir"
for f in fritz_config.cfg fritz_telefon.cfg fritzcalls.txt verbrauch.txt ips.txt fritz_traffic.cmd; do
    check "install leaves the user's $f untouched" same "$work/keep/$f" "$dir/$f"
done
check "the portable program is in the folder" same "$binary" "$dir/lumora"
for p in "${pictures[@]}"; do
    check "rating picture $p in the folder" same "$root/demo/pic/$p" "$dir/pic/$p"
done
menu="$h/.local/share/applications/lumora.desktop"
auto="$h/.config/autostart/lumora.desktop"
for e in "$menu" "$auto"; do
    n=$(basename "$(dirname "$e")")
    check "$n entry is valid" desktop-file-validate "$e"
    check "$n entry starts the portable program" test "$(entry_value "$e" Exec)" = "$dir/lumora"
    check "$n entry runs in the portable folder" test "$(entry_value "$e" Path)" = "$dir"
    check "$n entry shows the icon" test "$(entry_value "$e" Icon)" = lumora
done
check "the icon is in the theme" test -f "$h/.local/share/icons/hicolor/scalable/apps/lumora.svg"
check "no program in ~/.local/bin" absent "$h/.local/bin"
check "no samples in ~/.local/share/lumora" test "$(ls -A "$h/.local/share/lumora")" = install-manifest

run "$h" install.sh "${args[@]}" --portable "$dir"
ok $? "install again without autostart succeeds"
check "install without autostart removes the earlier autostart entry" absent "$auto"
check "install again keeps the user's configuration" same "$work/keep/fritz_config.cfg" "$dir/fritz_config.cfg"
check "menu entry still valid after the second install" desktop-file-validate "$menu"

# The program's run leaves its reply file; the user replaces a picture with their own.
printf '<xml/>' >"$dir/fritz_test.txt"
if [ ${#pictures[@]} -gt 0 ]; then
    printf 'my own picture' >"$dir/pic/${pictures[0]}"
    user_files=$(printf '%s\n./pic/%s\n' "$user_files" "${pictures[0]}" | sort)
fi

run "$h" uninstall.sh
ok $? "uninstall of the portable folder succeeds"
for f in fritz_config.cfg fritz_telefon.cfg fritzcalls.txt verbrauch.txt ips.txt fritz_traffic.cmd; do
    check "uninstall keeps the user's $f" same "$work/keep/$f" "$dir/$f"
done
check "uninstall removes only what it installed" test "$(files_under "$dir")" = "$user_files"
check "uninstall leaves nothing outside the portable folder" \
    test -z "$(cd "$h" && find . -mindepth 1 \( -type f -o -type l \) ! -path './Lumora/*')"

# ------------------------------------------------------------------ the portable program's start
echo "== the portable program's start"
h=$(new_home portable-start)
dir="$h/Lumora"
run "$h" install.sh "${args[@]}" --portable "$dir"
ok $? "portable install succeeds"
if [ "$can_start" = 1 ]; then
    before=$(cd "$h" && find . -path ./Lumora -prune -o -print | sort)
    # A configuration of the user's own (the sample alone would open the settings first), and
    # started as its menu entry starts it: in its folder.
    sed 's/^IP=fritz\.box/IP=192.168.178.1/' "$root/packaging/fritz_config.cfg" >"$dir/fritz_config.cfg"
    cp -p "$dir/fritz_config.cfg" "$work/portable.cfg"
    start "$h" "$dir/lumora" "$dir" "$dir/fritz_traffic.cmd"
    ok $? "the portable program starts and runs"
    check "the portable program writes its files in its folder" test -f "$dir/fritz_traffic.cmd"
    check "the portable program keeps its call history in its folder" \
        mode_is 600 "$dir/fritz_anrufliste.sqlite"
    check "the portable program leaves the configuration as it is" \
        same "$work/portable.cfg" "$dir/fritz_config.cfg"
    for folder in .config/lumora .cache/lumora .local/state/lumora; do
        check "the portable program makes no ~/$folder" absent "$h/$folder"
    done
    check "the portable program writes nothing outside its folder" \
        test "$(cd "$h" && find . -path ./Lumora -prune -o -print | sort)" = "$before"
    check "the portable folder is still private to the user" private_tree "$dir"
fi
run "$h" uninstall.sh
ok $? "uninstall of the started portable folder succeeds"
check "uninstall removes the portable program" absent "$dir/lumora"
check "uninstall leaves what the program wrote" test -f "$dir/fritz_traffic.cmd"
if [ "$can_start" = 1 ]; then
    check "uninstall leaves the portable call history" test -f "$dir/fritz_anrufliste.sqlite"
fi

# ------------------------------------------------------------------ a folder of the user's choice
echo "== portable folder with blanks and special characters"
h=$(new_home custom)
dir="$h/Meine Programme/lumora \$1 100% \"x\""
run "$h" install.sh "${args[@]}" --portable "$dir" --autostart
ok $? "install into a chosen folder succeeds"
check "program in the chosen folder" same "$binary" "$dir/lumora"
menu="$h/.local/share/applications/lumora.desktop"
check "menu entry with an escaped path is valid" desktop-file-validate "$menu"
check "autostart entry with an escaped path is valid" desktop-file-validate "$h/.config/autostart/lumora.desktop"
check "menu entry quotes the program path" test "$(entry_value "$menu" Exec)" = \
    "\"$h/Meine Programme/lumora \\\\\$1 100%% \\\\\"x\\\\\"/lumora\""
check "menu entry names the chosen folder" test "$(entry_value "$menu" Path)" = "$dir"
run "$h" install.sh "${args[@]}" --portable "$h/elsewhere"
check "install into a second folder is refused" test $? -ne 0
check "the refused install leaves the second folder alone" absent "$h/elsewhere"
run "$h" install.sh "${args[@]}"
check "installing the program while a portable folder is installed is refused" test $? -ne 0
check "the refused install leaves ~/.local/bin alone" absent "$h/.local/bin"
run "$h" uninstall.sh
ok $? "uninstall from a chosen folder succeeds"
check "uninstall removes the folders it created" absent "$h/Meine Programme"
check "uninstall leaves the home empty" test -z "$(cd "$h" && find . -mindepth 1)"

h=$(new_home switch)
run "$h" install.sh "${args[@]}"
ok $? "install succeeds"
run "$h" install.sh "${args[@]}" --portable "$h/Lumora"
check "a portable folder while the program is installed is refused" test $? -ne 0
check "the refused portable install makes no folder" absent "$h/Lumora"
run "$h" uninstall.sh
check "uninstall leaves that home empty" test -z "$(cd "$h" && find . -mindepth 1)"

# ------------------------------------------------------------------ wrong use
echo "== wrong use"
h=$(new_home wrong)
run "$h" install.sh --binary "$work/none"
check "a missing binary is refused" test $? -ne 0
check "a refused install writes nothing" test -z "$(cd "$h" && find . -mindepth 1)"
# A file where the menu folder belongs stops the install half-way; what it did is still undone.
h=$(new_home halfway)
mkdir -p "$h/.local/share"
printf 'not a folder' >"$h/.local/share/applications"
run "$h" install.sh "${args[@]}"
check "an install that cannot write the menu entry fails" test $? -ne 0
run "$h" uninstall.sh
ok $? "uninstall after a failed install succeeds"
check "uninstall after a failed install removes what it had written" \
    test "$(cd "$h" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./.local ./.local/share ./.local/share/applications "
run "$h" install.sh --frobnicate
check "an unknown option is refused with status 2" test $? -eq 2
run "$h" install.sh --portable
check "--portable without a folder is refused with status 2" test $? -eq 2
run "$h" install.sh --dir "$h/x"
check "the old --dir is refused with status 2" test $? -eq 2
run "$h" uninstall.sh
ok $? "uninstall without an install succeeds"

if [ "$failed" -gt 0 ]; then
    echo "--- output of the scripts"
    cat "$log"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
