#!/usr/bin/env bash
# The Debian package for real, on this machine: builds it the Debian way (scripts/package.sh,
# that is dpkg-buildpackage), checks it as Debian does (lintian, hardening-check,
# desktop-file-validate, appstreamcli), installs an older version of it with apt-get, starts
# /usr/bin/lumora as throwaway users against the router simulator, updates it to the new one,
# removes and purges it again.
#
#   tests/package/test_package.sh [--build-dir DIR] [--run-build-tests]
#
# --build-dir        the build to take the router simulator from (default build); an existing
#                    build is reused, lumora-routersim is built when out of date.
# --run-build-tests  let dpkg-buildpackage run the test suite too (dh_auto_test); by default it
#                    builds the tests with Debian's flags but does not run them, as
#                    scripts/test.sh does that.
#
# Runs as root: apt-get, and its own mount namespace (unshare -m), so the noexec home of one user
# (a tmpfs) goes away with the test. Each start of the program runs in a private network and mount
# namespace (unshare -n -m), where the simulator serves the router's ports on 127.0.0.1 or
# 127.0.0.2 and a hosts file of its own points the sample configuration's names (fritz.box,
# ipinfo.io, www.tellows.de) at 127.0.0.1. The users are bare user ids without an account
# (setpriv), each with a throwaway home; nothing in /etc is changed. The package must not be
# installed before; it is purged at the end.
#
# Where the program keeps its files when installed (no fritz_config.cfg beside the executable):
# the XDG folders, the configuration folder made at the first start from the samples in
# /usr/share/lumora. A program without that installed mode starts all the same, but keeps its
# files beside itself, where a user may not write; then the test checks that it starts, stays up
# and shows a call, and says that it left out the checks of the user's folders.
# Ends with the line "N passed, M failed"; exits non-zero when a check failed.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/local-tls.sh"
self="$root/tests/package/test_package.sh"
arguments=("$@")
build_dir="$root/build"
build_tests=0
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir=$(realpath -m -- "$2"); shift 2 ;;
    --run-build-tests) build_tests=1; shift ;;
    --stage) stage=$2; shift 2; break ;; # internal: one start inside the namespace
    *) echo "test_package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

# ------------------------------------------------------------------ one start (in the namespace)
# --stage start WORK NAME ADDRESS UID HOME NUMBER [VARIABLE=VALUE...]: the simulator plays
# WORK/calls-NUMBER.txt on ADDRESS, the user starts /usr/bin/lumora with HOME and the variables
# given; done once the call from NUMBER was shown as a balloon, at the latest after 60 s, and the
# program has been up for 5 s. Leaves WORK/NAME.err (the program's diagnostics), WORK/NAME.out,
# and WORK/NAME.alive when the program was still running at the end.
if [ "$stage" = start ]; then
    set -e
    work=$1 name=$2 address=$3 uid=$4 home=$5 number=$6
    shift 6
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
    "$build_dir/lumora-routersim" --address "$address" --script "$work/calls-$number.txt" \
        --cert "$work/tls/server.pem" --key "$work/tls/server.key" \
        >"$work/sim.ready" 2>>"$work/sim.log" &
    sim_pid=$!
    wait_for 10 grep -qx ready "$work/sim.ready" || { echo "the simulator did not start" >&2; exit 1; }
    rm -f "$work/$name.alive"
    started=$SECONDS
    (cd / && exec setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/run" SSL_CERT_FILE="$work/tls/ca.pem" \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='lumora.*=true' QT_MESSAGE_PATTERN='%{message}' \
        "$@" /usr/bin/lumora >"$work/$name.out" 2>"$work/$name.err") &
    app_pid=$!
    shown() { grep -q "^balloon: .*Rufnummer: $number" "$work/$name.err"; }
    wait_for 60 shown || true
    # A second for the call log to be written; at least 5 s up in all.
    sleep 1
    while [ $((SECONDS - started)) -lt 5 ]; do sleep 0.2; done
    if kill -0 "$app_pid" 2>/dev/null; then : >"$work/$name.alive"; fi
    shown
    exit $?
fi

# ------------------------------------------------------------------ outside: the test
[ "$(id -u)" -eq 0 ] || { echo "test_package.sh: needs root (apt-get, namespaces)" >&2; exit 1; }
# A mount namespace of the test's own: the tmpfs home below is gone with it, whatever happens.
if [ "${LUMORA_PACKAGE_TEST_MOUNTS:-}" != 1 ]; then
    LUMORA_PACKAGE_TEST_MOUNTS=1 exec unshare -m --propagation private bash "$self" "${arguments[@]}"
fi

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

if dpkg-query -W -f='${Status}' lumora 2>/dev/null | grep -q ' installed$'; then
    die "the package lumora is installed already; remove it first (apt-get purge lumora)"
fi
for tool in dpkg-buildpackage lintian hardening-check desktop-file-validate appstreamcli dpkg-deb \
    unshare setpriv openssl objcopy readelf; do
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
    for m in "$work"/*; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
    rm -rf -- "$work"
}
trap cleanup EXIT

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" >>"$log" 2>&1
}
version_installed() { dpkg-query -W -f='${Status} ${Version}' lumora 2>/dev/null; }

# User ids without an account, each with a throwaway home.
uids=()
for ((u = 61000; u < 65000 && ${#uids[@]} < 2; u++)); do
    getent passwd "$u" >/dev/null || getent group "$u" >/dev/null || uids+=("$u")
done
[ ${#uids[@]} -eq 2 ] || die "no two free user ids between 61000 and 65000"
start() { # start NAME ADDRESS UID HOME NUMBER [VARIABLE=VALUE...]: one start of /usr/bin/lumora
    unshare -n -m bash "$self" --build-dir "$build_dir" --stage start "$work" "$@" >>"$log" 2>&1
}
# path, mode, owner and content of everything in a folder
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%p %m %u %l\n' | sort && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
# history_of UID HOME [VARIABLE=VALUE...]: the user's call history as lumora --export-calls writes it
history_of() {
    local uid=$1 home=$2
    shift 2
    (cd / && setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/run" "$@" \
        /usr/bin/lumora --export-calls - 2>>"$log")
}
others_locked_out() { [ $((8#$(stat -c %a "$1") & 8#077)) -eq 0 ]; }

# ------------------------------------------------------------------ build
say "building the package with dpkg-buildpackage"
[ -x "$build_dir/lumora-routersim" ] || [ -f "$build_dir/CMakeCache.txt" ] || die "no build in $build_dir"
cmake --build "$build_dir" --target lumora-routersim >>"$log" 2>&1 || die "the simulator's build failed (see $log)"
t=$SECONDS
package_options=(--output "$work/new" --no-check)
[ "$build_tests" = 1 ] || package_options+=(--no-tests)
bash "$root/scripts/package.sh" "${package_options[@]}" >"$work/package.out" 2>&1
ok $? "scripts/package.sh builds the package with dpkg-buildpackage"
cat "$work/package.out" "$work/new/build.log" >>"$log" 2>/dev/null
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
deb="$work/new/lumora_${version}_$arch.deb"
changes="$work/new/lumora_${version}_$arch.changes"
[ -f "$deb" ] && [ -f "$changes" ] || die "no package built (see $log)"
echo "   $(basename "$deb"): $(stat -c %s "$deb") bytes, built in $((SECONDS - t)) s"
check "the package's version is the project's with a Debian revision" \
    test "${version%-*}" = "$(sed -n 's/^project(lumora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
check "the build is debhelper's (compat 13)" grep -q '^Build-Depends:.*debhelper-compat (= 13)' "$root/debian/control"
check "dpkg-buildpackage used Debian's hardening flags" grep -q -- '-D_FORTIFY_SOURCE=3' "$work/new/build.log"
if [ "$build_tests" = 1 ]; then
    check "the test suite passed during the build" grep -q '100% tests passed' "$work/new/build.log"
fi
check "the .changes lists the package" grep -q " $(basename "$deb")\$" "$changes"

# ------------------------------------------------------------------ checked as Debian checks
say "checking the package"
t=$SECONDS
lintian --fail-on error,warning --display-info -- "$changes" >"$work/lintian.out" 2>&1
ok $? "lintian finds no error and no warning in the .changes"
grep -v '^running with root privileges' "$work/lintian.out" | sed 's/^/   lintian: /'
check "lintian reports no E: or W: line" test -z "$(grep -E '^(E|W): ' "$work/lintian.out")"
echo "   lintian took $((SECONDS - t)) s"

tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
# Exactly these files, no launcher, no program copy under libexec.
expected="$work/expected"
{
    printf '%s\n' usr/bin/lumora usr/share/applications/lumora.desktop \
        usr/share/doc/lumora/changelog.Debian.gz usr/share/doc/lumora/copyright \
        usr/share/icons/hicolor/scalable/apps/lumora.svg \
        usr/share/lumora/fritz_config.cfg usr/share/lumora/fritz_telefon.cfg \
        usr/share/lumora/lumora-autostart.desktop usr/share/man/man1/lumora.1.gz \
        usr/share/metainfo/example.lumora.Lumora.metainfo.xml
    for size in 16 22 24 32 48 64 128 256; do
        printf 'usr/share/icons/hicolor/%sx%s/apps/lumora.png\n' "$size" "$size"
    done
    for f in "$root"/demo/pic/app_*.jpg; do printf 'usr/share/lumora/pic/%s\n' "$(basename "$f")"; done
} | sort >"$expected"
(cd "$tree" && find . ! -type d | sed 's|^\./||' | sort) >"$work/contents"
check "the package holds exactly the program and its files" cmp -s "$expected" "$work/contents"
diff "$expected" "$work/contents" | sed -n 's/^[<>] /   differs: /p'

p="$tree/usr/bin/lumora"
check "/usr/bin/lumora is the program itself (ELF, no script)" sh -c "head -c 4 '$p' | grep -q ELF"
check "the program is stripped" sh -c "! readelf -S '$p' | grep -q '\.symtab'"
check "its debug symbols are in lumora-dbgsym" test -f "$work/new/lumora-dbgsym_${version}_$arch.deb"
hardening-check "$p" >"$work/hardening.out" 2>&1
sed 's/^/   /' "$work/hardening.out"
for item in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"; do
    check "hardening-check: $item: yes" grep -q "^ $item: yes" "$work/hardening.out"
done
# The flag is on; the probes appear only in a function whose stack frame passes a page.
check "hardening-check: Stack clash protection: yes, or nothing to probe" \
    grep -Eq '^ Stack clash protection: (yes|unknown, no -fstack-clash-protection instructions found)' "$work/hardening.out"
# The program is marked only when all it links is: glibc's start files as well.
libc=$(ldconfig -p | awk '/libc\.so\.6 .*x86-64/ { print $NF; exit }')
if [ -n "$libc" ] && readelf -n "$libc" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
    check "hardening-check: Control flow integrity: yes" grep -q '^ Control flow integrity: yes' "$work/hardening.out"
else
    echo "   control-flow marks not checked: this machine's C library ($libc) carries none itself"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "   Depends: $depends"
for lib in libqt6widgets6 libqt6network6 libqt6dbus6 libqt6sql6 libqt6keychain1 libcurl4 \
    libpugixml1v5 libssl3 libc6; do
    check "Depends names $lib with a version, as dpkg-shlibdeps writes it" \
        grep -Eq "(^|, )$lib \(>= [^)]+\)" <<<"$depends"
done
# Loaded at run time, where dpkg-shlibdeps cannot see them: the keyring's and the history's.
for lib in libsecret-1-0 libqt6sql6-sqlite; do
    check "Depends names $lib, which is loaded at run time" grep -Eq "(^|, )$lib(,|$| )" <<<"$depends"
done
check "the package is for this machine's architecture" test "$(dpkg-deb -f "$deb" Architecture)" = "$arch"

t="$tree"
menu="$t/usr/share/applications/lumora.desktop"
auto="$t/usr/share/lumora/lumora-autostart.desktop"
check "menu entry is valid" desktop-file-validate "$menu"
check "autostart entry is valid" desktop-file-validate "$auto"
for e in "$menu" "$auto"; do
    n=$(basename "$e")
    check "$n starts the program" grep -qx 'Exec=lumora' "$e"
    check "$n names no folder to start in" sh -c "! grep -q '^Path=' '$e'"
    check "$n shows the icon" grep -qx 'Icon=lumora' "$e"
done
check "the autostart entry is skipped once the package is gone" grep -qx 'TryExec=lumora' "$auto"
for size in 16 22 24 32 48 64 128 256; do
    check "icon ${size}x$size" same "$root/app/icons/lumora-$size.png" "$t/usr/share/icons/hicolor/${size}x$size/apps/lumora.png"
done
check "scalable icon" same "$root/app/icons/lumora.svg" "$t/usr/share/icons/hicolor/scalable/apps/lumora.svg"
metainfo="$t/usr/share/metainfo/example.lumora.Lumora.metainfo.xml"
check "AppStream metainfo is valid" appstreamcli validate --no-net "$metainfo"
check "metainfo names this release" grep -q "<release version=\"${version%-*}\"" "$metainfo"
check "metainfo launches the menu entry" grep -q '<launchable type="desktop-id">lumora.desktop</launchable>' "$metainfo"
check "metainfo names the licence" grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo"
check "man page lumora(1) renders without a warning" \
    test -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$t/usr/share/man/man1/lumora.1.gz" 2>&1 >/dev/null)"
check "sample configuration" same "$root/packaging/fritz_config.cfg" "$t/usr/share/lumora/fritz_config.cfg"
check "sample phone book" same "$root/packaging/fritz_telefon.cfg" "$t/usr/share/lumora/fritz_telefon.cfg"
for f in "$root"/demo/pic/app_*.jpg; do
    check "rating picture $(basename "$f")" same "$f" "$t/usr/share/lumora/pic/$(basename "$f")"
done
copyright="$t/usr/share/doc/lumora/copyright"
check "machine-readable copyright" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "licensed GPL-3.0-or-later" grep -qx 'License: GPL-3.0-or-later' "$copyright"
check "changelog" sh -c "zcat '$t/usr/share/doc/lumora/changelog.Debian.gz' | grep -q '^lumora ($version)'"
check "no router simulator in the package" test -z "$(dpkg-deb -c "$deb" | grep -i routersim)"

# An older package: the same files with a program that differs in its bytes, and a lower version,
# so that the update has something to replace.
old_version="$version~older"
older="$work/older"
dpkg-deb -R "$deb" "$older"
objcopy --add-section .lumora_older=/dev/null "$older/usr/bin/lumora"
sed -i "s/^Version: .*/Version: $old_version/" "$older/DEBIAN/control"
(cd "$older" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$older/DEBIAN/md5sums"
old_deb="$work/lumora_${old_version}_$arch.deb"
dpkg-deb --root-owner-group -Zxz --build "$older" "$old_deb" >>"$log" 2>&1
ok $? "an older version of the package is made"

# ------------------------------------------------------------------ install, first starts
# The simulator's HTTPS side, trusted through a throwaway CA, under the names the samples use.
make_test_ca "$work/tls" "Lumora Package Test CA" fritz.box \
    "DNS:fritz.box,DNS:ipinfo.io,DNS:www.tellows.de,IP:127.0.0.1,IP:127.0.0.2"
chmod 644 "$work/tls/ca.pem"
printf '127.0.0.1 localhost\n127.0.0.1 fritz.box ipinfo.io www.tellows.de\n' >"$work/hosts"
number_a=01711234567
number_b=01719876543
for number in "$number_a" "$number_b"; do
    cat >"$work/calls-$number.txt" <<EOF
@wait 300
{now};RING;0;$number;888888;SIP0;
@wait 300
{now};DISCONNECT;0;0;
EOF
done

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
ok $? "apt install ./lumora_$old_version.deb installs the package"
check "dpkg has it installed" test "$(version_installed)" = "install ok installed $old_version"
check "the older program is /usr/bin/lumora" same "$older/usr/bin/lumora" /usr/bin/lumora
check "lumora is found on PATH" test "$(command -v lumora)" = /usr/bin/lumora

# User A: an ordinary home, the XDG folders at their defaults, the samples' router fritz.box.
say "first start of user A (the samples, the router at fritz.box = 127.0.0.1)"
ua=${uids[0]}
ha="$work/userA"
install -d -m 700 -o "$ua" -g "$ua" "$ha" "$ha/run"
start userA-1 127.0.0.1 "$ua" "$ha" "$number_a"
ok $? "user A's first start shows the call from the simulator"
check "the program is still running after its first seconds" test -e "$work/userA-1.alive"
check "with the samples alone the settings open at the first start" \
    grep -q '^settings: first start' "$work/userA-1.err"
installed_mode=0
if [ -d "$ha/.config/lumora" ]; then installed_mode=1; fi
made=$(cd "$ha" && find . -mindepth 1 -type d ! -path './run' ! -path './run/*' | sed 's|^\./||' | sort)
echo "   folders the first start made in the home: $(printf '%s ' $made)"
# Only the XDG folders (configuration, data, state, cache) and the runtime folder handed in.
check "the program makes folders only in the XDG places" \
    test -z "$(grep -Ev '^(\.config|\.local|\.local/share|\.local/state|\.cache)(/lumora(/.*)?)?$' <<<"$made")"
if [ "$installed_mode" = 1 ]; then
    ca="$ha/.config/lumora"
    check "the configuration folder is private (700)" test "$(stat -c %a "$ca")" = 700
    check "the configuration folder belongs to the user" test "$(stat -c %u "$ca")" = "$ua"
    check "sample configuration copied" same /usr/share/lumora/fritz_config.cfg "$ca/fritz_config.cfg"
    check "sample phone book copied" same /usr/share/lumora/fritz_telefon.cfg "$ca/fritz_telefon.cfg"
    check "the configuration is not open to others" others_locked_out "$ca/fritz_config.cfg"
    check "the call is logged under ~/.local/share/lumora" grep -rq "Anruf von: .*$number_a" "$ha/.local/share/lumora"
    check "the call history is under ~/.local/share/lumora, not open to others" \
        others_locked_out "$ha/.local/share/lumora/fritz_anrufliste.sqlite"
    check "the call is in the call history" grep -q ";$number_a;" <(history_of "$ua" "$ha")
    check "nothing was refused for want of rights" sh -c "! grep -q 'Permission denied' '$work/userA-1.err'"
    check "no program folder under ~/.local/opt" absent "$ha/.local/opt"
else
    echo "   this program has no installed mode yet: it keeps its files beside /usr/bin/lumora;"
    echo "   the checks of the users' folders are left out"
fi
check "the program changed none of the package's files" dpkg --verify lumora

# User B: a home on a tmpfs mounted noexec, the XDG folders set elsewhere in it, and a
# configuration of their own that points at a router on 127.0.0.2.
say "first start of user B (a noexec home, the router at 127.0.0.2 from the user's configuration)"
ub=${uids[1]}
hb="$work/userB"
mkdir -p "$hb"
mount -t tmpfs -o noexec,nosuid,nodev,size=64m,mode=700,uid="$ub",gid="$ub" lumora-test-home "$hb"
ok $? "a noexec tmpfs is user B's home"
install -d -m 700 -o "$ub" -g "$ub" "$hb/run" "$hb/settings" "$hb/settings/lumora" "$hb/data" "$hb/state" "$hb/cache"
# Their own router, and keys for the caller rating (the samples carry none, and without them the
# rating service is not asked at all).
sed -e 's/^IP=fritz\.box/IP=127.0.0.2/' -e 's/^tellows_host=.*/tellows_host=127.0.0.2/' \
    -e 's/^tellows_partner=.*/tellows_partner=paket/' -e 's/^tellows_apikey=.*/tellows_apikey=paket01234/' \
    /usr/share/lumora/fritz_config.cfg >"$hb/settings/lumora/fritz_config.cfg"
chown "$ub:$ub" "$hb/settings/lumora/fritz_config.cfg"
chmod 600 "$hb/settings/lumora/fritz_config.cfg"
cp -p "$hb/settings/lumora/fritz_config.cfg" "$work/userB.cfg"
xdg_b=(XDG_CONFIG_HOME="$hb/settings" XDG_DATA_HOME="$hb/data" XDG_STATE_HOME="$hb/state" XDG_CACHE_HOME="$hb/cache")
start userB-1 127.0.0.2 "$ub" "$hb" "$number_b" "${xdg_b[@]}"
status=$?
if [ "$installed_mode" = 1 ]; then
    ok $status "user B's start shows the call from the router of their configuration"
    check "the user's configuration stays as it was" same "$work/userB.cfg" "$hb/settings/lumora/fritz_config.cfg"
    check "the call is logged in XDG_DATA_HOME" grep -rq "Anruf von: .*$number_b" "$hb/data/lumora"
    check "the call history is in XDG_DATA_HOME" test -f "$hb/data/lumora/fritz_anrufliste.sqlite"
    check "the call is in that call history" grep -q ";$number_b;" <(history_of "$ub" "$hb" "${xdg_b[@]}")
    check "with a configuration of the user's own the settings stay closed" \
        sh -c "! grep -q '^settings: first start' '$work/userB-1.err'"
    # The system's OpenSSL, loaded by its name: the rating comes over HTTPS.
    check "the HTTPS lookups are on: the call is rated over TLS" \
        grep -q "^balloon: .*Rufnummer: $number_b | .*SCORE: " "$work/userB-1.err"
    check "nothing was refused for want of rights" sh -c "! grep -q 'Permission denied' '$work/userB-1.err'"
    check "nothing went to the default folders" absent "$hb/.config/lumora"
fi
check "the program runs from a noexec home and is still running after its first seconds" test -e "$work/userB-1.alive"

# ------------------------------------------------------------------ update
snap_a=$(snapshot "$ha")
snap_b=$(snapshot "$hb")
say "updating to $version with apt-get"
apt_get install "$deb"
ok $? "apt install ./lumora_$version.deb updates the package"
check "dpkg has the newer version" test "$(version_installed)" = "install ok installed $version"
check "the newer program is /usr/bin/lumora" same "$tree/usr/bin/lumora" /usr/bin/lumora
check "the update leaves user A's home untouched" test "$(snapshot "$ha")" = "$snap_a"
check "the update leaves user B's home untouched" test "$(snapshot "$hb")" = "$snap_b"
if [ "$installed_mode" = 1 ]; then
    printf '%s=Oma Erna\r\n' "$number_a" >>"$ha/.config/lumora/fritz_telefon.cfg"
    cp -p "$ha/.config/lumora/fritz_config.cfg" "$ha/.config/lumora/fritz_telefon.cfg" "$work/"
fi
start userA-2 127.0.0.1 "$ua" "$ha" "$number_a"
ok $? "user A's start after the update shows the call"
check "and the program is still running after its first seconds" test -e "$work/userA-2.alive"
if [ "$installed_mode" = 1 ]; then
    for f in fritz_config.cfg fritz_telefon.cfg; do
        check "the start after the update keeps the user's $f" same "$work/$f" "$ha/.config/lumora/$f"
    done
    check "the call is named from the user's changed phone book" grep -q "^balloon: Oma Erna" "$work/userA-2.err"
    check "the call log has both calls" test "$(grep -rh "Anruf von: .*$number_a" "$ha/.local/share/lumora" | wc -l)" -ge 2
    check "the call history kept over the update has both calls" \
        test "$(history_of "$ua" "$ha" | grep -c ";$number_a;")" -ge 2
fi

# ------------------------------------------------------------------ remove and purge
left_of_package() { # the package's paths still there
    local p
    for p in "${ours[@]}"; do absent "$p" || printf '%s\n' "$p"; done
}
snap_a=$(snapshot "$ha")
snap_b=$(snapshot "$hb")
say "removing with apt-get"
apt_get remove lumora
ok $? "apt-get remove succeeds"
check "dpkg no longer has it installed" sh -c "! dpkg-query -W -f='\${Status}' lumora 2>/dev/null | grep -q ' installed\$'"
left=$(left_of_package)
check "remove leaves nothing of the package under /usr" test -z "$left"
[ -z "$left" ] || printf '   left: %s\n' $left
check "remove leaves user A's home untouched" test "$(snapshot "$ha")" = "$snap_a"

say "installing again and purging"
apt_get install "$deb"
ok $? "apt-get installs the package again"
apt_get purge lumora
ok $? "apt-get purge succeeds"
installed=0
check "dpkg knows nothing of it after the purge" sh -c "! dpkg-query -W -f='\${Status}' lumora 2>/dev/null | grep -qv '^unknown ok not-installed\$'"
left=$(left_of_package)
check "purge leaves nothing of the package under /usr" test -z "$left"
[ -z "$left" ] || printf '   left: %s\n' $left
check "purge leaves user A's home untouched" test "$(snapshot "$ha")" = "$snap_a"
check "purge leaves user B's home untouched" test "$(snapshot "$hb")" = "$snap_b"

echo "package test took $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
