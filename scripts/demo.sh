#!/usr/bin/env bash
# Shows lumora at work against the router simulator: installs what is missing, builds, fills a
# fresh run folder (demo-run/) and plays demo/calls.txt to the program's call monitor.
#
#   scripts/demo.sh [--seconds N] [--address 127.0.0.x] [--build-dir DIR] [--no-setup]
#                   [--no-build]
#
# Without a display the program runs offscreen and prints its event-log entries, balloons and
# labels to the terminal; it is ended once the call script has played (at the latest after
# --seconds, default 90). Its notifications go to a stand-in notification service on a private
# session bus (lumora-fake-notifier), which clicks "Zurückrufen" on the first ringing call: the
# simulator dials and plays the call back, and the end shows it ("Rückruf") and the call history
# ("Anrufliste", what the history window lists). With a display the tray icon and the window stay
# until you quit; the Anrufliste is in the tray menu.
#
# The router listens on ports 80, 1012, 49000 and 443. So that this works for a normal user and
# touches nothing on the host, simulator and program run in a private network namespace
# (unshare -rn, loopback brought up, low ports opened to every user), and the program then runs
# under your own user id again (nested unshare --map-user), which keeps X11/Wayland and D-Bus
# working. Without user namespaces, root runs it directly on the host's loopback.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/local-tls.sh"
seconds=90
address=127.0.0.1
build_dir=build
setup=1
build=1
stage=outer
uid=""
gid=""
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --address) address=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --no-setup) setup=0; shift ;;
    --no-build) build=0; shift ;;
    --stage) stage=$2; shift 2 ;; # internal: the steps inside the namespace
    --uid) uid=$2; shift 2 ;;     # internal: the caller's ids, for stage net
    --gid) gid=$2; shift 2 ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$seconds" in '' | *[!0-9]*) echo "demo.sh: --seconds needs a number" >&2; exit 2 ;; esac
if ! [[ "$address" =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    echo "demo.sh: --address must be a 127.x.x.x address" >&2
    exit 2
fi
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
run="$root/demo-run"
self=("$root/scripts/demo.sh" --seconds "$seconds" --address "$address" --build-dir "$build_dir")

say() { printf '\n== %s\n' "$*"; }

# ------------------------------------------------------------------ outside: prepare
prepare() {
    cd "$root"
    if [ "$setup" = 1 ]; then
        say "Installing missing packages (scripts/setup.sh)"
        bash scripts/setup.sh
    fi
    if [ "$build" = 1 ]; then
        say "Building in $build_dir"
        cmake -S . -B "$build_dir" -G Ninja >/dev/null
        cmake --build "$build_dir" --target lumora lumora-routersim lumora-fake-notifier
    fi
    local program
    for program in lumora lumora-routersim lumora-fake-notifier; do
        [ -x "$build_dir/$program" ] || { echo "demo.sh: no $build_dir/$program" >&2; exit 1; }
    done

    say "Filling the run folder $run"
    rm -rf "$run"
    mkdir -p "$run/tls" "$run/pic"
    chmod 700 "$run" # as the install makes it: the program starts scripts from its folder
    mkdir -m 700 "$run/tmp"
    # A copy, not a link: the program finds its files beside the real executable.
    cp "$build_dir/lumora" "$run/lumora"
    sed "s/127\.0\.0\.1/$address/g" demo/fritz_config.cfg >"$run/fritz_config.cfg"
    # It holds the router login: a copy that others can read would not be used for it.
    chmod 600 "$run/fritz_config.cfg"
    cp demo/fritz_telefon.cfg demo/fritz_neustart.cmd demo/calls.txt "$run/"
    if compgen -G "demo/pic/app_*.jpg" >/dev/null; then
        cp demo/pic/app_*.jpg "$run/pic/"
    else
        echo "(no rating pictures in demo/pic yet)"
    fi

    # The system's OpenSSL 3 beside the program switches its HTTPS lookups on; a throwaway CA
    # for the simulator's HTTPS.
    link_system_tls "$run"
    make_test_ca "$run/tls" "Lumora Demo CA" "$address" "IP:$address,DNS:localhost"
    echo "program, configuration, phone book, call script, pictures, TLS files: ready"
}

# ------------------------------------------------------------------ inside: network namespace
enter_namespace() {
    if unshare -rn true 2>/dev/null; then
        say "Entering a private network namespace"
        exec unshare -rn "${self[@]}" --no-setup --stage net \
            --uid "$(id -u)" --gid "$(id -g)"
    elif [ "$(id -u)" -eq 0 ]; then
        say "No user namespaces here: running as root on the host's loopback"
        exec "${self[@]}" --no-setup --stage app
    else
        echo "demo.sh: needs user namespaces (unshare -rn) or root for ports 80 and 443" >&2
        exit 1
    fi
}

# ------------------------------------------------------------------ run
sim_pid=""
app_pid=""
notifier_pid=""
bus_pid=""
# Ends what this script started, by process id.
cleanup() {
    local pid
    for pid in "$app_pid" "$sim_pid" "$notifier_pid"; do
        [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    done
    # The bus forked itself: no child of ours to wait for.
    [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
}

# A key of the run folder's fritz_config.cfg (section MAIN), as written.
config_value() {
    awk -v key="$1" 'index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' \
        "$run/fritz_config.cfg" | tr -d '\r'
}

# A session bus of the run's own (its socket in the run folder, nothing activatable) with the
# stand-in notification service on it, which clicks Zurückrufen on the first ringing call half a
# second after that call ended (demo/calls.txt leaves the pause for the call back). Sets
# DBUS_SESSION_BUS_ADDRESS for the program; without dbus-daemon the demo goes on without it.
start_notifications() {
    if ! command -v dbus-daemon >/dev/null; then
        echo "(no dbus-daemon: no notifications, no call back; scripts/setup.sh installs dbus)"
        return
    fi
    cat >"$run/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$run/tmp/session_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    # With --fork it answers once the bus listens: its address, then its process id.
    dbus-daemon --config-file="$run/session-bus.conf" --fork --print-address=1 --print-pid=1 \
        >"$run/session-bus.out"
    bus_pid=$(sed -n 2p "$run/session-bus.out")
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$run/session-bus.out")
    "$build_dir/lumora-fake-notifier" --bus "$DBUS_SESSION_BUS_ADDRESS" --invoke callback \
        --after 5500 >"$run/notifier.log" 2>&1 &
    notifier_pid=$!
    local i
    for i in $(seq 100); do
        grep -qx ready "$run/notifier.log" && return
        kill -0 "$notifier_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "demo.sh: the notification service did not start:" >&2
    cat "$run/notifier.log" >&2
    exit 1
}

# The call back as the terminal saw it: the click, the router's dial, the program's event-log
# entries from its own entry for the call back to the end of the call it made.
show_call_back() {
    say "Rückruf"
    if ! grep -q '^invoked ' "$run/notifier.log" 2>/dev/null; then
        echo "(nobody clicked Zurückrufen: no notification offered it)"
        return
    fi
    # The notification with its buttons, then the click on it.
    local id
    id=$(sed -n 's/^invoked \([0-9]*\) .*/\1/p' "$run/notifier.log")
    grep -E "^(notification $id:|invoked )" "$run/notifier.log" | sed 's/^/notifier: /'
    grep -F 'routersim: tr64: dial' "$run/routersim.log" || echo "(the router dialled nothing)"
    awk '/^lumora\.ui: memo: Rückruf/ { on = 1 }
         on && /^lumora\.ui: memo: / { print }
         on && /^lumora\.ui: memo: Getrennt/ { exit }' "$run/lumora.log"
}

run_demo() {
    trap cleanup EXIT

    say "Starting the router simulator on $address"
    : >"$run/routersim.log"
    # Its TR-064 side takes the demo configuration's router login and serves its built-in phone
    # book and call list (missed calls of the last hours, dated from now).
    "$build_dir/lumora-routersim" --address "$address" --script "$run/calls.txt" --broadcast \
        --cert "$run/tls/server.pem" --key "$run/tls/server.key" \
        --tr64-user "$(config_value fritz_user)" --tr64-password "$(config_value fritz_password)" \
        >"$run/routersim.ready" 2> >(tee -a "$run/routersim.log" >&2) &
    sim_pid=$!
    local i
    for i in $(seq 100); do
        grep -q '^ready$' "$run/routersim.ready" 2>/dev/null && break
        kill -0 "$sim_pid" 2>/dev/null || { echo "demo.sh: the simulator did not start" >&2; exit 1; }
        sleep 0.1
    done
    grep -q '^ready$' "$run/routersim.ready" || { echo "demo.sh: the simulator is not ready" >&2; exit 1; }

    export SSL_CERT_FILE="$run/tls/ca.pem"
    export TMPDIR="$run/tmp"
    export QT_MESSAGE_PATTERN='%{category}: %{message}'
    cd "$run"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        say "Starting lumora without a display (offscreen); the call script takes about a minute, a router restart included"
        [ -n "${XDG_RUNTIME_DIR:-}" ] || export XDG_RUNTIME_DIR="$run/tmp"
        start_notifications
        # On the terminal as it happens, and kept for the call back's section.
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='lumora.*=true' ./lumora \
            > >(tee "$run/lumora.log") 2>&1 &
        app_pid=$!
        local waited=0
        while [ "$waited" -lt "$seconds" ] && kill -0 "$app_pid" 2>/dev/null; do
            grep -q 'script done' "$run/routersim.log" && break
            sleep 1
            waited=$((waited + 1))
        done
        sleep 2 # the last balloon
        say "Ending lumora"
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
        local f
        for f in fritzcalls.txt ips.txt verbrauch.txt; do
            if [ -f "$f" ]; then
                say "$f"
                cat "$f"
            fi
        done
        show_call_back
        # What the Anrufliste window lists, as the program exports it: every call it saw and the
        # router's call list merged in, newest first.
        say "Anrufliste"
        ./lumora --export-calls - || true
    else
        say "Starting lumora: click the tray icon to show the window; the Anrufliste (Zurückrufen dials through the simulator) is in the tray menu; quit from its menu"
        QT_LOGGING_RULES='lumora.*=true' ./lumora &
        app_pid=$!
        wait "$app_pid" || true
        app_pid=""
    fi
}

case "$stage" in
outer)
    prepare
    enter_namespace
    ;;
net)
    # Stage 2, as root of a fresh user and network namespace: loopback up, low ports for all,
    # then back to the caller's own user id for simulator and program.
    case "$uid$gid" in '' | *[!0-9]*) echo "demo.sh: stage net needs --uid and --gid" >&2; exit 2 ;; esac
    ip link set lo up
    echo 0 >/proc/sys/net/ipv4/ip_unprivileged_port_start
    exec unshare --map-user="$uid" --map-group="$gid" "${self[@]}" --no-setup --stage app
    ;;
app)
    run_demo
    ;;
*)
    echo "demo.sh: unknown stage $stage" >&2
    exit 2
    ;;
esac
