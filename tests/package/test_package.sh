#!/usr/bin/env bash
# The Debian package for real, on this machine: builds it with scripts/package.sh, checks it as
# Debian does (lintian, desktop-file-validate, appstreamcli), installs it with apt-get, starts
# `lumora` as throwaway users against the router simulator, updates it and removes it again.
#
#   tests/package/test_package.sh [--build-dir DIR]
#
# --build-dir  the build to package and to take the router simulator from (default build); an
#              existing build is reused, lumora and lumora-routersim are built when out of date.
#
# Runs as root: apt-get, and each start of the program in a private network and mount namespace
# (unshare -n -m), where the simulator serves the router's ports on the loopback and a hosts file
# of its own points the sample configuration's names (fritz.box, ipinfo.io, www.tellows.de) at it.
# The users are bare user ids without an account (setpriv), each with a throwaway home; nothing
# in /etc is changed. The package must not be installed before; it is purged at the end.
# Ends with the line "N passed, M failed"; exits non-zero when a check failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/local-tls.sh"
self="$root/tests/package/test_package.sh"
build_dir="$root/build"
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir=$(realpath -m -- "$2"); shift 2 ;;
    --stage) stage=$2; shift 2; break ;; # internal: one start inside the namespace
    *) echo "test_package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

# ------------------------------------------------------------------ one start (in the namespace)
# --stage start WORK UID HOME NUMBER: the simulator plays WORK/calls.txt, the user starts
# `lumora`; done once the call from NUMBER is in the program folder's fritzcalls.txt and its
# balloon was shown, at the latest after 60 s. Leaves WORK/app.err (the program's diagnostics),
# WORK/app.out and WORK/app.where (its current folder and executable while it ran).
if [ "$stage" = start ]; then
    set -e
    work=$1 uid=$2 home=$3 number=$4
    ip link set lo up
    mount --bind "$work/hosts" /etc/hosts
    sim_pid=""
    app_pid=""
    finish() {
        if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
        if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    }
    trap finish EXIT
    wait_for() { # wait_for SECONDS COMMAND...: polls until COMMAND succeeds; 1 at the deadline
        local deadline=$((SECONDS + $1))
        shift
        until "$@" >/dev/null 2>&1; do
            [ "$SECONDS" -lt "$deadline" ] || return 1
            sleep 0.1
        done
    }
    : >"$work/sim.ready"
    "$build_dir/lumora-routersim" --address 127.0.0.1 --script "$work/calls.txt" \
        --cert "$work/tls/server.pem" --key "$work/tls/server.key" \
        >"$work/sim.ready" 2>>"$work/sim.log" &
    sim_pid=$!
    wait_for 10 grep -qx ready "$work/sim.ready" || { echo "the simulator did not start" >&2; exit 1; }
    rm -f "$work/app.where"
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/run" SSL_CERT_FILE="$work/tls/ca.pem" \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='lumora.*=true' QT_MESSAGE_PATTERN='%{message}' \
        lumora >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    folder="$home/.local/opt/lumora"
    shown_and_logged() {
        grep -q "Anruf von: .*$number" "$folder/fritzcalls.txt" &&
            grep -q "^balloon: .*Rufnummer: $number" "$work/app.err"
    }
    wait_for 60 shown_and_logged || true
    # The launcher ends in the program (exec): same process, now in the program folder.
    if kill -0 "$app_pid" 2>/dev/null; then
        printf '%s\n%s\n' "$(readlink "/proc/$app_pid/cwd")" "$(readlink "/proc/$app_pid/exe")" >"$work/app.where"
    fi
    shown_and_logged
    exit $?
fi

# ------------------------------------------------------------------ outside: the test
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
say() { printf '== %s\n' "$*"; }
die() {
    echo "test_package.sh: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "needs root (apt-get, network namespaces)"
if dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q ' installed$'; then
    die "the package lumora is installed already; remove it first (apt-get purge lumora)"
fi
for tool in lintian desktop-file-validate appstreamcli dpkg-deb unshare setpriv openssl objcopy; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh first"
done

started=$SECONDS
work=$(mktemp -d /tmp/lumora-package.XXXXXX)
chmod 711 "$work" # the users reach their homes below it
log="$work/log"
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 lumora >>"$log" 2>&1
    fi
    if [ "$failed" -gt 0 ] || [ "$passed" -eq 0 ]; then
        echo "--- last lines of $log"
        tail -n 40 "$log"
    fi
    rm -rf -- "$work"
}
trap cleanup EXIT

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" >>"$log" 2>&1
}
version_installed() { dpkg-query -W -f='${Status} ${Version}' lumora 2>/dev/null; }

# User ids without an account, each with a throwaway home.
uids=()
for ((u = 61000; u < 65000 && ${#uids[@]} < 3; u++)); do
    getent passwd "$u" >/dev/null || getent group "$u" >/dev/null || uids+=("$u")
done
[ ${#uids[@]} -eq 3 ] || die "no three free user ids between 61000 and 65000"
new_home() { # new_home NAME UID
    install -d -m 700 -o "$2" -g "$2" "$work/$1" "$work/$1/run"
    printf '%s' "$work/$1"
}
as_user() { # as_user UID HOME command...: a command as that user, outside the namespace
    local uid=$1 home=$2
    shift 2
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}
start() { # start UID HOME NUMBER: one start of `lumora` against the simulator
    unshare -n -m bash "$self" --build-dir "$build_dir" --stage start "$work" "$@" >>"$log" 2>&1
}
# path, mode and content of everything in a folder
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%p %m %l\n' | sort && find . -type f -print0 | sort -z | xargs -0r sha256sum); }

# ------------------------------------------------------------------ build
say "building the package"
for program in lumora lumora-routersim; do
    [ -x "$build_dir/$program" ] || [ -f "$build_dir/CMakeCache.txt" ] || die "no build in $build_dir"
done
cmake --build "$build_dir" --target lumora lumora-routersim >>"$log" 2>&1 || die "the build failed (see $log)"
t=$SECONDS
bash "$root/scripts/package.sh" --build-dir "$build_dir" --output "$work/new" --no-check >"$work/package.out" 2>&1
ok $? "scripts/package.sh builds the package"
cat "$work/package.out" >>"$log"
deb=$(ls "$work"/new/lumora_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || die "no package built (see $log)"
version=$(dpkg-deb -f "$deb" Version)
echo "   $(basename "$deb"): $(stat -c %s "$deb") bytes, built in $((SECONDS - t)) s"
check "the package is named lumora_<version>-1_<arch>.deb" \
    test "$(basename "$deb")" = "lumora_$(sed -n 's/^project(lumora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")-1_$(dpkg --print-architecture).deb"

# Builds that must never reach users: refused before anything is built or written.
for row in "Debug OFF debug" "RelWithDebInfo ON sanitizer"; do
    read -r type sanitize name <<<"$row"
    mkdir -p "$work/refuse-$name"
    printf 'CMAKE_BUILD_TYPE:STRING=%s\nLUMORA_SANITIZE:BOOL=%s\n' "$type" "$sanitize" >"$work/refuse-$name/CMakeCache.txt"
    bash "$root/scripts/package.sh" --build-dir "$work/refuse-$name" --output "$work/refused" --no-check >>"$log" 2>&1
    check "scripts/package.sh refuses a $name build" test $? -ne 0
done
check "and writes no package for it" absent "$work/refused"

# An older package with a program that differs in its bytes, so that the update has something
# to bring into the users' folders.
objcopy --add-section .lumora_older=/dev/null "$build_dir/lumora" "$work/older-lumora"
bash "$root/scripts/package.sh" --build-dir "$build_dir" --output "$work/old" --binary "$work/older-lumora" \
    --version "${version%-*}-0" --no-check >>"$log" 2>&1
ok $? "scripts/package.sh builds an older version from a given program"
old_deb=$(ls "$work"/old/lumora_*.deb 2>/dev/null | head -n 1)
[ -n "$old_deb" ] || die "no older package built (see $log)"

# ------------------------------------------------------------------ checked as Debian checks
say "checking the package"
t=$SECONDS
lintian --fail-on error,warning --display-info -- "$deb" >"$work/lintian.out" 2>&1
ok $? "lintian finds no error and no warning"
sed 's/^/   lintian: /' "$work/lintian.out"
check "lintian reports no E: or W: line" test -z "$(grep -E '^(E|W): ' "$work/lintian.out")"
echo "   lintian took $((SECONDS - t)) s"
# Every override carries its reason in a comment right above it.
dpkg-deb -x "$deb" "$work/tree"
overrides="$work/tree/usr/share/lintian/overrides/lumora"
if [ -f "$overrides" ]; then
    check "every lintian override has its reason above it" awk '
        /^#/ { reason = 1; next }
        /^[[:space:]]*$/ { reason = 0; next }
        { if (!reason) exit 1 }' "$overrides"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "   Depends: $depends"
for lib in libqt6widgets6 libqt6network6 libqt6dbus6 libcurl4 libpugixml1v5 libc6; do
    check "Depends names $lib with a version, as dpkg-shlibdeps writes it" \
        grep -Eq "(^|, )$lib \(>= [^)]+\)" <<<"$depends"
done
check "the package is for this machine's architecture" test "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)"

t="$work/tree"
check "lumora is on PATH" test -x "$t/usr/bin/lumora"
check "the program is in its own folder" test -x "$t/usr/libexec/lumora/lumora"
check "the program is stripped" sh -c "! readelf -S '$t/usr/libexec/lumora/lumora' | grep -q '\.symtab'"
check "menu entry is valid" desktop-file-validate "$t/usr/share/applications/lumora.desktop"
check "autostart entry is valid" desktop-file-validate "$t/usr/share/lumora/lumora-autostart.desktop"
for e in "$t/usr/share/applications/lumora.desktop" "$t/usr/share/lumora/lumora-autostart.desktop"; do
    n=$(basename "$e")
    check "$n starts the launcher" grep -qx 'Exec=lumora' "$e"
    check "$n leaves the current folder to the launcher" sh -c "! grep -q '^Path=' '$e'"
    check "$n shows the icon" grep -qx 'Icon=lumora' "$e"
done
check "the autostart entry is skipped once the package is gone" grep -qx 'TryExec=lumora' "$t/usr/share/lumora/lumora-autostart.desktop"
for size in 16 22 24 32 48 64 128 256; do
    check "icon ${size}x$size" same "$root/app/icons/lumora-$size.png" "$t/usr/share/icons/hicolor/${size}x$size/apps/lumora.png"
done
check "scalable icon" same "$root/app/icons/lumora.svg" "$t/usr/share/icons/hicolor/scalable/apps/lumora.svg"
metainfo=$(ls "$t"/usr/share/metainfo/*.metainfo.xml 2>/dev/null | head -n 1)
check "AppStream metainfo is valid" appstreamcli validate --no-net "$metainfo"
appstreamcli validate --no-net "$metainfo" 2>&1 | sed 's/^/   appstreamcli: /'
check "metainfo has a screenshot" grep -q '<screenshot type="default">' "$metainfo"
check "metainfo names this release" grep -q "<release version=\"${version%-*}\"" "$metainfo"
check "metainfo launches the menu entry" grep -q '<launchable type="desktop-id">lumora.desktop</launchable>' "$metainfo"
check "man page lumora(1) renders without a warning" \
    test -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$t/usr/share/man/man1/lumora.1.gz" 2>&1 >/dev/null)"
check "sample configuration" same "$root/packaging/fritz_config.cfg" "$t/usr/share/lumora/fritz_config.cfg"
check "sample phone book" same "$root/packaging/fritz_telefon.cfg" "$t/usr/share/lumora/fritz_telefon.cfg"
pictures=()
for f in "$root"/demo/pic/app_*.jpg; do
    [ -f "$f" ] || continue
    pictures+=("$(basename "$f")")
    check "rating picture $(basename "$f")" same "$f" "$t/usr/share/lumora/pic/$(basename "$f")"
done
check "machine-readable copyright" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$t/usr/share/doc/lumora/copyright"
check "changelog" sh -c "zcat '$t/usr/share/doc/lumora/changelog.Debian.gz' | grep -q '^lumora ($version)'"
check "no router simulator in the package" test -z "$(dpkg-deb -c "$deb" | grep -i routersim)"

# ------------------------------------------------------------------ the launcher on its own
# The package's tree with a stand-in program that notes where and how it was started: the
# launcher finds its files relative to itself, so it runs here without an install.
say "the launcher's rules"
fake="$work/fake"
cp -a "$t" "$fake"
write_program() { printf '#!/bin/sh\n# %s\nprintf "%%s\\n" "$PWD" "$0" "$*" >"$HOME/ran"\n' "$1" >"$fake/usr/libexec/lumora/lumora"; }
write_program "first"
launch() { # launch HOME args...: the launcher as the caller, with that home
    local home=$1
    shift
    env -i HOME="$home" PATH=/usr/bin:/bin bash "$fake/usr/bin/lumora" "$@"
}
h="$work/launch-fresh"
mkdir -p "$h"
f="$h/.local/opt/lumora"
launch "$h" -platform offscreen >>"$log" 2>&1
ok $? "the launcher prepares a fresh home and starts the program"
check "it starts the folder's copy, in the folder, with the arguments" \
    test "$(cat "$h/ran" 2>/dev/null)" = "$(printf '%s\n' "$f" "$f/lumora" "-platform offscreen")"
check "the folder is private (700)" test "$(stat -c %a "$f")" = 700
check "the configuration is private (600)" test "$(stat -c %a "$f/fritz_config.cfg")" = 600
check "the copy is the package's program" same "$fake/usr/libexec/lumora/lumora" "$f/lumora"
check "no temporary file is left" test -z "$(find "$f" -name '.*.new.*')"
printf 'mine' >"$f/pic/${pictures[0]:-app_1.jpg}"
printf '[NUMMNERN]\r\n' >"$f/fritz_telefon.cfg"
rm -f "$f/fritz_config.cfg"
printf 'changed picture' >"$fake/usr/share/lumora/pic/${pictures[1]:-app_2.jpg}"
printf 'changed picture' >>"$fake/usr/share/lumora/pic/${pictures[0]:-app_1.jpg}"
write_program "second"
launch "$h" >>"$log" 2>&1
ok $? "the launcher starts after a package update"
check "the update reaches the program copy" same "$fake/usr/libexec/lumora/lumora" "$f/lumora"
check "the update reaches a picture the user left as it was" \
    same "$fake/usr/share/lumora/pic/${pictures[1]:-app_2.jpg}" "$f/pic/${pictures[1]:-app_2.jpg}"
check "a picture the user replaced stays" test "$(cat "$f/pic/${pictures[0]:-app_1.jpg}")" = mine
check "a changed phone book stays" test "$(cat "$f/fritz_telefon.cfg")" = "$(printf '[NUMMNERN]\r\n')"
check "a missing sample configuration comes back" same "$fake/usr/share/lumora/fritz_config.cfg" "$f/fritz_config.cfg"

# A program the package did not put there (the source-tree install, the user's own build).
h="$work/launch-own"
mkdir -p "$h/.local/opt/lumora"
f="$h/.local/opt/lumora"
printf '#!/bin/sh\nprintf "own\\n" >"$HOME/ran"\n' >"$f/lumora"
chmod 755 "$f/lumora"
launch "$h" 2>"$work/launch.err"
check "the launcher starts the user's own program" test "$(cat "$h/ran" 2>/dev/null)" = own
check "and says that it leaves it" grep -q 'stammt nicht aus dem Paket' "$work/launch.err"
write_program "third"
launch "$h" 2>/dev/null
check "a package update leaves the user's own program" test "$(cat "$h/ran" 2>/dev/null)" = own

# The help, the version and the autostart entry are the package program's: nothing is prepared.
h="$work/launch-ends"
mkdir -p "$h"
launch "$h" --version >>"$log" 2>&1
check "the launcher hands --version to the package's program at once" \
    test "$(sed -n 2p "$h/ran" 2>/dev/null)" = "$(readlink -f "$fake/usr/libexec/lumora/lumora")"
check "and prepares no program folder for it" absent "$h/.local"

# A copy that equals the package's counts as the package's, also when the list is lost.
h="$work/launch-lost"
mkdir -p "$h"
f="$h/.local/opt/lumora"
launch "$h" >/dev/null 2>&1
rm -f "$f/.package-state"
launch "$h" >/dev/null 2>&1
write_program "fourth"
launch "$h" >/dev/null 2>&1
check "a lost .package-state does not stop the update" same "$fake/usr/libexec/lumora/lumora" "$f/lumora"

# Starts at the same moment (autostart and a click on the menu entry) prepare the folder once.
h="$work/launch-twice"
mkdir -p "$h"
f="$h/.local/opt/lumora"
pids=()
for _ in 1 2 3 4; do
    launch "$h" >>"$log" 2>&1 &
    pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
ok $status "four starts at once all start the program"
check "and leave a complete folder" same "$fake/usr/libexec/lumora/lumora" "$f/lumora"
check "and a complete list" test "$(grep -c . "$f/.package-state")" -ge $((3 + ${#pictures[@]}))
check "and no temporary file" test -z "$(find "$f" -name '.*.new.*')"

h="$work/launch-open"
mkdir -p "$h/.local/opt/lumora"
chmod 777 "$h/.local/opt/lumora"
launch "$h" 2>"$work/launch.err"
check "a folder others may write to is reported" grep -q "chmod go-w '$h/.local/opt/lumora'" "$work/launch.err"
check "and keeps its mode" test "$(stat -c %a "$h/.local/opt/lumora")" = 777

# ------------------------------------------------------------------ install, first start
# The simulator's HTTPS side, trusted through a throwaway CA, under the names the samples use.
make_test_ca "$work/tls" "Lumora Package Test CA" fritz.box \
    "DNS:fritz.box,DNS:ipinfo.io,DNS:www.tellows.de,IP:127.0.0.1"
chmod 644 "$work/tls/ca.pem"
printf '127.0.0.1 localhost\n127.0.0.1 fritz.box ipinfo.io www.tellows.de\n' >"$work/hosts"
number=01711234567
cat >"$work/calls.txt" <<EOF
@wait 300
{now};RING;0;$number;888888;SIP0;
@wait 300
{now};DISCONNECT;0;0;
EOF

say "installing the older version with apt-get"
# The package's paths that the machine does not have yet: after the removal none may be left.
ours=()
while IFS= read -r p; do
    p=${p#.}
    p=${p%/}
    [ -z "$p" ] || [ -e "$p" ] || ours+=("$p")
done < <(dpkg-deb -c "$old_deb" | awk '{ print $6 }')
installed=1 # from here on the end purges it, whatever happens
apt_get install "$old_deb"
ok $? "apt-get installs the package"
check "dpkg has it installed" test "$(version_installed)" = "install ok installed ${version%-*}-0"
check "the package's files are in place" test -x /usr/libexec/lumora/lumora -a -f /usr/share/applications/lumora.desktop
check "lumora is found on PATH" test "$(command -v lumora)" = /usr/bin/lumora

say "first start of user A"
ua=${uids[0]}
ha=$(new_home userA "$ua")
fa="$ha/.local/opt/lumora"
start "$ua" "$ha" "$number"
ok $? "user A's first start shows and logs a call"
check "the per-user folder appears" test -d "$fa"
check "the per-user folder is private (700)" test "$(stat -c %a "$fa")" = 700
check "the per-user folder belongs to the user" test "$(stat -c %u "$fa")" = "$ua"
check "the program runs with its folder as current folder" test "$(sed -n 1p "$work/app.where" 2>/dev/null)" = "$fa"
check "the program runs from the user's copy" test "$(sed -n 2p "$work/app.where" 2>/dev/null)" = "$fa/lumora"
check "the user's copy is the package's program" same /usr/libexec/lumora/lumora "$fa/lumora"
check "sample configuration copied" same /usr/share/lumora/fritz_config.cfg "$fa/fritz_config.cfg"
check "sample configuration is private (600)" test "$(stat -c %a "$fa/fritz_config.cfg")" = 600
check "sample phone book copied" same /usr/share/lumora/fritz_telefon.cfg "$fa/fritz_telefon.cfg"
for p in "${pictures[@]}"; do check "rating picture $p copied" same "/usr/share/lumora/pic/$p" "$fa/pic/$p"; done
for lib in libcrypto.so.3 libssl.so.3; do
    check "$lib linked beside the program" test -f "$(readlink -f "$fa/$lib")" -a -L "$fa/$lib"
done
check "the call is in the call log" grep -q "Anruf von:  $number an: 888888" "$fa/fritzcalls.txt"
check "the call is shown" grep -q "^balloon: .*Rufnummer: $number" "$work/app.err"
# The samples carry no API keys: the rating service refuses, but over TLS, through the links.
check "the HTTPS lookups are on: the rating request gets an answer over TLS" \
    grep -q 'https://www.tellows.de/[^ ]* fehlgeschlagen: HTTP/' "$work/app.err"
check "the start wrote its usage log" test -s "$fa/verbrauch.txt"

# The user makes the folder their own: a router name in the phone book, a start delay in the
# configuration, a picture of their own, a file of their own, the HTTPS lookups switched off.
printf '%s=Oma Erna\r\n' "$number" >>"$fa/fritz_telefon.cfg"
sed -i 's/^WARTE=0/WARTE=1/' "$fa/fritz_config.cfg"
printf 'my own picture' >"$fa/pic/${pictures[0]}"
printf 'notes\n' >"$fa/notizen.txt"
rm -f "$fa/libcrypto.so.3" "$fa/libssl.so.3"
chown -R "$ua:$ua" "$fa"
mkdir -p "$work/keep"
cp -p "$fa/fritz_config.cfg" "$fa/fritz_telefon.cfg" "$fa/notizen.txt" "$fa/fritzcalls.txt" "$work/keep/"
cp -p "$fa/pic/${pictures[0]}" "$work/keep/picture"
old_program_sum=$(sha256sum <"$fa/lumora")

# ------------------------------------------------------------------ update
say "updating to $version with apt-get"
apt_get install "$deb"
ok $? "apt-get installs the newer package as an update"
check "dpkg has the newer version" test "$(version_installed)" = "install ok installed $version"
check "the update leaves user A's folder alone until the next start" test "$(sha256sum <"$fa/lumora")" = "$old_program_sum"
start "$ua" "$ha" "$number"
ok $? "user A's start after the update shows and logs a call"
check "the start brings the program copy up to date" same /usr/libexec/lumora/lumora "$fa/lumora"
for f in fritz_config.cfg fritz_telefon.cfg notizen.txt; do
    check "the update keeps the user's $f" same "$work/keep/$f" "$fa/$f"
done
check "the update keeps the user's own picture" same "$work/keep/picture" "$fa/pic/${pictures[0]}"
check "the user's configuration is still private (600)" test "$(stat -c %a "$fa/fritz_config.cfg")" = 600
check "links the user removed stay removed" sh -c "! ls '$fa'/lib*.so.3 2>/dev/null"
check "and the HTTPS lookups stay off" sh -c "! grep -q 'https://' '$work/app.err'"
check "the call log keeps its earlier line" grep -q "Anruf von:  $number" "$fa/fritzcalls.txt"
check "the call is named from the user's changed phone book" grep -q "Anruf von: Oma Erna $number" "$fa/fritzcalls.txt"
check "the named call is shown" grep -q "^balloon: Oma Erna" "$work/app.err"
check "the call log has two lines" test "$(grep -c 'Anruf von' "$fa/fritzcalls.txt")" = 2

say "autostart entry of user A"
as_user "$ua" "$ha" lumora --autostart >>"$log" 2>&1
ok $? "lumora --autostart succeeds"
auto="$ha/.config/autostart/lumora.desktop"
check "the autostart entry is the package's" same /usr/share/lumora/lumora-autostart.desktop "$auto"
check "the autostart entry is valid" desktop-file-validate "$auto"
as_user "$ua" "$ha" lumora --no-autostart >>"$log" 2>&1
ok $? "lumora --no-autostart succeeds"
check "lumora --no-autostart removes it" absent "$auto"
printf '[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n' >"$auto"
as_user "$ua" "$ha" lumora --no-autostart >>"$log" 2>&1
check "lumora --no-autostart refuses an entry it did not write" test $? -ne 0
check "and leaves it" grep -qx 'Name=Mine' "$auto"

# ------------------------------------------------------------------ a second user, a source install
say "user B and user C (an install from the source tree)"
snap_a=$(snapshot "$fa")
ub=${uids[1]}
hb=$(new_home userB "$ub")
start "$ub" "$hb" "$number"
ok $? "user B's start shows and logs a call"
check "user B gets a folder of their own" test "$(stat -c '%u %a' "$hb/.local/opt/lumora")" = "$ub 700"
check "user B's call log is their own" test "$(grep -c 'Anruf von' "$hb/.local/opt/lumora/fritzcalls.txt")" = 1
check "user B's start leaves user A's folder alone" test "$(snapshot "$fa")" = "$snap_a"

uc=${uids[2]}
hc=$(new_home userC "$uc")
fc="$hc/.local/opt/lumora"
# What the install script reads, where a user without rights to the checkout can read it.
source_tree="$work/source"
mkdir -p "$source_tree/scripts" "$source_tree/demo" "$source_tree/app"
cp "$root/scripts/install.sh" "$source_tree/scripts/"
cp -r "$root/packaging" "$source_tree/"
cp -r "$root/demo/pic" "$source_tree/demo/"
cp -r "$root/app/icons" "$source_tree/app/"
cp "$build_dir/lumora" "$source_tree/lumora"
chmod -R a+rX "$source_tree"
as_user "$uc" "$hc" bash "$source_tree/scripts/install.sh" --binary "$source_tree/lumora" >>"$log" 2>&1
ok $? "user C installs from the source tree"
start "$uc" "$hc" "$number"
ok $? "user C's lumora starts the source install and shows and logs a call"
check "the source install keeps its own program" same "$source_tree/lumora" "$fc/lumora"
check "the launcher says it leaves that program" grep -q 'stammt nicht aus dem Paket' "$work/app.err"
check "the source install's menu entry is still valid" desktop-file-validate "$hc/.local/share/applications/lumora.desktop"

# ------------------------------------------------------------------ remove and purge
left_of_package() { # the package's paths still there
    local p
    for p in "${ours[@]}"; do absent "$p" || printf '%s\n' "$p"; done
}
snap_a=$(snapshot "$fa")
snap_b=$(snapshot "$hb/.local/opt/lumora")
snap_c=$(snapshot "$fc")
say "removing with apt-get"
apt_get remove lumora
ok $? "apt-get remove succeeds"
check "dpkg no longer has it installed" sh -c "! dpkg-query -W -f='\${Status}' lumora 2>/dev/null | grep -q ' installed\$'"
left=$(left_of_package)
check "remove leaves nothing of the package under /usr" test -z "$left"
[ -z "$left" ] || printf '   left: %s\n' $left
check "remove leaves user A's folder untouched" test "$(snapshot "$fa")" = "$snap_a"
check "remove leaves user B's folder untouched" test "$(snapshot "$hb/.local/opt/lumora")" = "$snap_b"
check "remove leaves the source install untouched" test "$(snapshot "$fc")" = "$snap_c"

say "installing again and purging"
apt_get install "$deb"
ok $? "apt-get installs the package again"
apt_get purge lumora
ok $? "apt-get purge succeeds"
installed=0
check "dpkg knows nothing of it after the purge" sh -c "! dpkg-query -W -f='\${Status}' lumora 2>/dev/null | grep -qv '^unknown ok not-installed\$'"
left=$(left_of_package)
check "purge leaves nothing of the package under /usr" test -z "$left"
check "purge leaves user A's folder untouched" test "$(snapshot "$fa")" = "$snap_a"
check "purge leaves the source install untouched" test "$(snapshot "$fc")" = "$snap_c"

echo "package test took $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
