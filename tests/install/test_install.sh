#!/usr/bin/env bash
# Runs scripts/install.sh and scripts/uninstall.sh against throwaway home folders and checks
# what they leave behind.
#
#   tests/install/test_install.sh [--binary PATH | --build-dir DIR]
#
# --binary installs an already built executable (no build); without it the first install makes
# a real release build (in --build-dir, default build-release) and later ones reuse it.
# Ends with the line "N passed, M failed"; exits non-zero when a check failed.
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

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
log="$work/log"

# A fresh home with no XDG variables of the caller's session leaking in.
new_home() {
    local h="$work/$1"
    mkdir -p "$h"
    printf '%s' "$h"
}
run() { # run HOME script args...
    local home=$1 script=$2
    shift 2
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" bash "$root/scripts/$script" "$@" >>"$log" 2>&1
}
install_args() {
    if [ -n "$binary" ]; then printf '%s\n' --binary "$binary"; else printf '%s\n' --build-dir "$build_dir"; fi
}
mapfile -t first_args < <(install_args)

files_under() { (cd "$1" && find . -mindepth 1 \( -type f -o -type l \) | sort); }

pictures=()
while IFS= read -r -d '' f; do pictures+=("$(basename "$f")"); done \
    < <(find "$root/demo/pic" -maxdepth 1 -type f -name 'app_*.jpg' -print0 2>/dev/null | sort -z)

entry_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# ------------------------------------------------------------------ fresh home, default folder
echo "== fresh install with autostart"
h=$(new_home fresh)
run "$h" install.sh "${first_args[@]}" --autostart
ok $? "install into a fresh home succeeds"
[ -n "$binary" ] || binary="$build_dir/lumora"
args=(--binary "$binary")
dir="$h/.local/opt/lumora"
check "program is in place and executable" test -x "$dir/lumora"
check "program folder is private to the user" test "$(stat -c %a "$dir")" = 700
check "program is the built one" same "$binary" "$dir/lumora"
check "sample configuration copied" same "$root/packaging/fritz_config.cfg" "$dir/fritz_config.cfg"
check "sample configuration is private to the user" test "$(stat -c %a "$dir/fritz_config.cfg")" = 600
check "sample phone book copied" same "$root/packaging/fritz_telefon.cfg" "$dir/fritz_telefon.cfg"
for p in "${pictures[@]}"; do
    check "rating picture $p copied" same "$root/demo/pic/$p" "$dir/pic/$p"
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
for e in "$menu" "$auto"; do
    n=$(basename "$(dirname "$e")")
    check "$n entry starts the installed program" test "$(entry_value "$e" Exec)" = "$dir/lumora"
    check "$n entry runs in the program folder" test "$(entry_value "$e" Path)" = "$dir"
    check "$n entry shows the icon" test "$(entry_value "$e" Icon)" = lumora
done
check "menu entry has a German comment" grep -q '^Comment=.*Anrufe' "$menu"
check "menu entry is filed under telephony and network" grep -q '^Categories=Network;Telephony;' "$menu"
check "autostart entry is enabled" grep -qx 'X-GNOME-Autostart-enabled=true' "$auto"

run "$h" uninstall.sh
ok $? "uninstall succeeds"
left=$(cd "$h" && find . -mindepth 1)
check "uninstall leaves a fresh home empty" test -z "$left"
[ -z "$left" ] || printf '  left: %s\n' $left

run "$h" uninstall.sh
ok $? "a second uninstall finds nothing and succeeds"

# ------------------------------------------------------------------ a home with the user's files
echo "== install over the user's own files"
h=$(new_home user)
dir="$h/.local/opt/lumora"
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
run "$h" install.sh "${args[@]}" --autostart
ok $? "install over existing files succeeds"
check "an existing program folder keeps its mode" test "$(stat -c %a "$dir")" = 775
if [ "$(stat -c %G "$dir")" != "$(id -un)" ]; then
    check "a program folder others can write is reported" grep -q "chmod go-w '$dir'" "$log"
fi
chmod 755 "$dir"
for f in fritz_config.cfg fritz_telefon.cfg fritzcalls.txt verbrauch.txt ips.txt fritz_traffic.cmd; do
    check "install leaves the user's $f untouched" same "$work/keep/$f" "$dir/$f"
done

run "$h" install.sh "${args[@]}"
ok $? "install again without autostart succeeds"
check "install without autostart removes the earlier autostart entry" \
    absent "$h/.config/autostart/lumora.desktop"
check "install again keeps the user's configuration" same "$work/keep/fritz_config.cfg" "$dir/fritz_config.cfg"
check "menu entry still valid after the second install" \
    desktop-file-validate "$h/.local/share/applications/lumora.desktop"

# The program's run leaves its reply file; the user replaces a picture with their own.
printf '<xml/>' >"$dir/fritz_test.txt"
if [ ${#pictures[@]} -gt 0 ]; then
    printf 'my own picture' >"$dir/pic/${pictures[0]}"
    user_files=$(printf '%s\n./pic/%s\n' "$user_files" "${pictures[0]}" | sort)
fi

run "$h" uninstall.sh
ok $? "uninstall over the user's files succeeds"
for f in fritz_config.cfg fritz_telefon.cfg fritzcalls.txt verbrauch.txt ips.txt fritz_traffic.cmd; do
    check "uninstall keeps the user's $f" same "$work/keep/$f" "$dir/$f"
done
check "uninstall removes only what it installed" test "$(files_under "$dir")" = "$user_files"
check "uninstall leaves nothing outside the program folder" \
    test -z "$(cd "$h" && find . -mindepth 1 \( -type f -o -type l \) ! -path './.local/opt/lumora/*')"

# ------------------------------------------------------------------ an edited sample
echo "== edited sample and upgrade"
h=$(new_home edited)
dir="$h/.local/opt/lumora"
run "$h" install.sh "${args[@]}"
ok $? "install succeeds"
printf '030999=Nachbar\r\n' >>"$dir/fritz_telefon.cfg"
cp "$dir/fritz_telefon.cfg" "$work/edited.cfg"
run "$h" install.sh "${args[@]}"
check "reinstall keeps the edited phone book" same "$work/edited.cfg" "$dir/fritz_telefon.cfg"
run "$h" uninstall.sh
check "uninstall keeps the edited phone book" same "$work/edited.cfg" "$dir/fritz_telefon.cfg"
check "uninstall removes the unchanged sample configuration" absent "$dir/fritz_config.cfg"
check "uninstall removes the program" absent "$dir/lumora"

# ------------------------------------------------------------------ a folder of the user's choice
echo "== install into a folder with blanks and special characters"
h=$(new_home custom)
dir="$h/Meine Programme/lumora \$1 100% \"x\""
run "$h" install.sh "${args[@]}" --dir "$dir" --autostart
ok $? "install into a chosen folder succeeds"
check "program in the chosen folder" same "$binary" "$dir/lumora"
menu="$h/.local/share/applications/lumora.desktop"
check "menu entry with an escaped path is valid" desktop-file-validate "$menu"
check "autostart entry with an escaped path is valid" desktop-file-validate "$h/.config/autostart/lumora.desktop"
check "menu entry quotes the program path" test "$(entry_value "$menu" Exec)" = \
    "\"$h/Meine Programme/lumora \\\\\$1 100%% \\\\\"x\\\\\"/lumora\""
check "menu entry names the chosen folder" test "$(entry_value "$menu" Path)" = "$dir"
run "$h" install.sh "${args[@]}"
check "install into a second folder is refused" test $? -ne 0
check "the refused install leaves the default folder alone" absent "$h/.local/opt"
run "$h" uninstall.sh
ok $? "uninstall from a chosen folder succeeds"
check "uninstall removes the folders it created" absent "$h/Meine Programme"
check "uninstall leaves the home empty" test -z "$(cd "$h" && find . -mindepth 1)"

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
run "$h" uninstall.sh
ok $? "uninstall without an install succeeds"

if [ "$failed" -gt 0 ]; then
    echo "--- output of the scripts"
    cat "$log"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
