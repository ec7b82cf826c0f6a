#!/usr/bin/env bash
# The program on a real desktop: Xvfb, a private session bus, openbox, xfce4-panel (its systray
# plugin hosts StatusNotifierItems), dunst and the router simulator, all started here and ended
# here by their process ids. Checks, in four rounds:
#
#   running   dunst runs before the program starts
#   activated dunst is only D-Bus activatable (a .service file of our own); the first balloon
#             starts it, and nothing goes through Qt's own tray balloon
#   outage    the router simulator ends and starts again: the item's icon greys, its tooltip
#             says since when, and both come back on the reconnection
#   xembed    a session bus without a StatusNotifierItem watcher: Qt docks a classic XEmbed icon
#             in the panel's notification area
#   media     with medienpause=1, mpv (with mpv-mpris) playing a tone: on the simulator's RING it
#             pauses, after the call's DISCONNECT it plays again (its status read over D-Bus)
#
# In the first two rounds, for every start: the item registers with the panel's watcher; every
# balloon (each "balloon:" diagnostic line) arrives as a Notify call from the program with
# app_name "Lumora", shown for 5 s, with the picture, the desktop entry and a body in which outside
# text is escaped; the first Activate shows the window and it stays shown. On the first start of
# these rounds also: the menu has both entries; the title bar's minimize sends the window to the
# tray (withdrawn, not iconic); a click on a notification shows it again; a real click on the
# panel icon shows it again; "Beenden" from the menu ends the program. In the third round, for
# every start: the first real click on the docked icon shows the window.
#
#   tests/desktop/run.sh [--build-dir DIR] [--starts N] [--rounds LIST] [--screenshots DIR] [--keep]
#
# --starts N        program starts per round (default 5)
# --rounds LIST     the rounds to run, comma-separated (default running,activated,outage,media; add
#                   xembed for the classic tray, about half a minute more)
# --screenshots DIR afterwards, pictures of the window, a notification, the tray icon, the
#                   settings window and the call list, taken with the demo's phone book, and of
#                   the window with fonts half as large again
# --keep            keep the work folder (logs, monitor output) even when everything passed
#
# Installs its Debian packages when missing (apt-get, as root or through sudo). The whole run is
# bounded by LUMORA_DESKTOP_TIMEOUT seconds (default 420); it runs in a private network namespace
# so that the simulator can use the router's ports without touching the host.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
self="$root/tests/desktop/run.sh"
source "$root/scripts/lib/local-tls.sh"
build_dir="$root/build"
starts=5
rounds=running,activated,outage,media
shots=""
keep=0
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --starts) starts=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --screenshots) shots=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --stage) stage=$2; shift 2 ;; # internal
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "desktop: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$starts" in '' | *[!0-9]* | 0) echo "desktop: --starts needs a number above 0" >&2; exit 2 ;; esac
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac
if [ -n "$shots" ]; then
    case "$shots" in /*) ;; *) shots="$PWD/$shots" ;; esac
fi
args=(--build-dir "$build_dir" --starts "$starts" --rounds "$rounds")
[ -z "$shots" ] || args+=(--screenshots "$shots")
[ "$keep" = 0 ] || args+=(--keep)

say() { printf '== %s\n' "$*"; }

# ------------------------------------------------------------------ outside: packages, limits
if [ "$stage" = outer ]; then
    packages=(xvfb xauth openbox xfce4-panel xfconf dunst dbus libglib2.0-bin x11-utils xdotool
        imagemagick iproute2 openssl fonts-dejavu-core procps coreutils util-linux mpv mpv-mpris
        python3)
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "installing ${missing[*]}"
        SUDO=""
        [ "$(id -u)" -eq 0 ] || SUDO=sudo
        export DEBIAN_FRONTEND=noninteractive
        $SUDO apt-get update -q >/dev/null
        $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
    fi
    for program in lumora lumora-routersim; do
        [ -x "$build_dir/$program" ] || { echo "desktop: no $build_dir/$program (build first)" >&2; exit 1; }
    done
    limit=${LUMORA_DESKTOP_TIMEOUT:-420}
    if unshare -rn true 2>/dev/null; then
        exec timeout --kill-after=15 "$limit" unshare -rn bash "$self" "${args[@]}" --stage ns
    fi
    echo "desktop: needs a private network namespace (unshare -rn)" >&2
    exit 1
fi

# ------------------------------------------------------------------ inside the namespace
ip link set lo up
address=127.0.0.1
work=$(mktemp -d /tmp/lumora-desktop.XXXXXX)
pids=()    # everything started here, ended in reverse order
app_pid="" # the program, while it runs
failed=0

# Ends a process we started, and the helpers it started itself (panel plugins), by process id.
end_pid() {
    local pid=$1 child
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do end_pid "$child"; done
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local i
    [ -z "$app_pid" ] || end_pid "$app_pid"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do end_pid "${pids[i]}"; done
    # dunst as started by the bus: its wrapper wrote down the id.
    if [ -s "$work/activated-dunst.pid" ]; then end_pid "$(cat "$work/activated-dunst.pid")"; fi
    if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
        echo "desktop: FAILED; logs in $work" >&2
        for f in "$work"/*.log; do
            [ -s "$f" ] || continue
            echo "---- $(basename "$f") (last lines)" >&2
            tail -n 15 "$f" | cut -c1-200 >&2
        done
    elif [ "$keep" = 1 ]; then
        echo "desktop: work folder kept: $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

fail() {
    echo "FAIL: $*" >&2
    failed=1
    exit 1
}
ok() { printf 'ok   %4ss  %s\n' "$SECONDS" "$*"; }

# wait_for SECONDS COMMAND...: polls every 0.1 s until COMMAND succeeds; 1 at the deadline.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# ------------------------------------------------------------------ program folder
prog="$work/prog"
mkdir -p "$prog/pic" "$work/tls" "$work/services" "$work/home" "$work/cache" "$work/data" "$work/run"
chmod 700 "$work/run"
cp "$build_dir/lumora" "$prog/lumora"
sed "s/127\.0\.0\.1/$address/g" "$root/demo/fritz_config.cfg" >"$prog/fritz_config.cfg"
cp "$root/demo/pic/"app_*.jpg "$prog/pic/" 2>/dev/null || true
# Outside text that looks like markup: in a ringing call's title and an outgoing call's text.
name='<b>x</b> & y'
printf '[NUMMNERN]\r\n01711234567=%s\r\n' "$name" >"$prog/fritz_telefon.cfg"
cat >"$work/calls.txt" <<'EOF'
@wait 300
{now};RING;0;01711234567;888888;SIP0;
@wait 300
{now};CALL;1;1;888888;01711234567;SIP0;
EOF
link_system_tls "$prog" >/dev/null
make_test_ca "$work/tls" "Lumora Desktop Test CA" "$address" "IP:$address"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/run"
export NO_AT_BRIDGE=1 LANG=C.UTF-8
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

# ------------------------------------------------------------------ the desktop
say "Xvfb"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 15 test -s "$work/display" || fail "Xvfb gave no display"
export DISPLAY=":$(head -n 1 "$work/display")"
wait_for 10 xdpyinfo || fail "display $DISPLAY does not answer"

say "session bus"
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1 >"$work/bus.out" 2>"$work/bus.log"
pids+=("$(sed -n 2p "$work/bus.out")")
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus.out")"
bus() { gdbus call --session --timeout 10 "$@"; }
bus -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.GetId >/dev/null ||
    fail "the session bus does not answer"

mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
# One panel along the bottom: a spacer and the notification area (systray plugin).
cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
EOF
# A left click on a notification runs its default action, as on most desktops.
cat >"$work/dunstrc" <<'EOF'
[global]
    font = DejaVu Sans 9
    origin = top-right
    offset = 12x12
    width = 320
    frame_width = 1
    frame_color = "#5a7fa8"
    separator_color = frame
    format = "<b>%s</b>\n%b"
    markup = full
    icon_position = left
    max_icon_size = 48
    mouse_left_click = do_action, close_current
    mouse_middle_click = close_current
    mouse_right_click = close_all
[urgency_normal]
    background = "#2b3e50"
    foreground = "#ffffff"
# Kept until clicked, so the click below finds them however long the checks before it took.
[keep]
    appname = Lumora
    override_dbus_timeout = 0
EOF

say "xfconfd, openbox, xfce4-panel"
xfconfd=$( (ls /usr/lib/*/xfce4/xfconf/xfconfd /usr/lib/xfce4/xfconf/xfconfd 2>/dev/null || true) | head -n 1)
[ -n "$xfconfd" ] || fail "no xfconfd"
"$xfconfd" >"$work/xfconfd.log" 2>&1 &
pids+=($!)
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
pids+=($!)
watcher() { bus -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"; }
wait_for 20 sh -c "gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered | grep -q true" ||
    fail "xfce4-panel registered no StatusNotifierItem host"
ok "xfce4-panel hosts StatusNotifierItems"
dock_window() {
    local w
    for w in $(xdotool search --class xfce4-panel 2>/dev/null || true); do
        if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DOCK; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
wait_for 10 dock_window || fail "no panel window"
geometry=$(xdotool getwindowgeometry --shell "$(dock_window)")
panel_x=$(sed -n 's/^X=//p' <<<"$geometry")
panel_y=$(sed -n 's/^Y=//p' <<<"$geometry")
panel_w=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
panel_h=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")

say "router simulator"
sim_pid=""
start_simulator() {
    # The demo's router login: the settings window's check logs in with it. The program itself
    # does not, its configuration here being readable by all.
    "$build_dir/lumora-routersim" --address "$address" --script "$work/calls.txt" \
        --cert "$work/tls/server.pem" --key "$work/tls/server.key" \
        --tr64-user lumora --tr64-password demo-kennwort >"$work/routersim.out" 2>>"$work/routersim.log" &
    sim_pid=$!
    pids+=("$sim_pid")
    wait_for 10 grep -q '^ready$' "$work/routersim.out" || fail "the router simulator is not ready"
}
start_simulator

# D-Bus traffic of notifications and tray items, for the checks below.
dbus-monitor --session "interface='org.freedesktop.Notifications'" \
    "type='signal',interface='org.kde.StatusNotifierItem'" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
pids+=("$monitor_pid")
wait_for 10 grep -q 'NameAcquired\|member=' "$work/monitor.log" || true

# ------------------------------------------------------------------ helpers for the checks
app_log=""
start_program() { # $1: log file, $2: another session bus, $3: the fonts' dots per inch
    app_log=$1
    # Each start as the first in this folder: with the traffic script already there, the program
    # also starts it once more unawaited, and that run can empty fritz_test.txt while it is read.
    rm -f "$prog/fritz_traffic.cmd" "$prog/fritz_test.txt"
    (
        cd "$prog"
        [ -z "${2:-}" ] || export DBUS_SESSION_BUS_ADDRESS="$2"
        # Only the fonts: without this Qt would scale the whole window by the same factor.
        [ -z "${3:-}" ] || export QT_FONT_DPI="$3" QT_ENABLE_HIGHDPI_SCALING=0
        SSL_CERT_FILE="$work/tls/ca.pem" QT_LOGGING_RULES='lumora.*=true' \
            QT_MESSAGE_PATTERN='%{category}: %{message}' exec ./lumora
    ) >"$app_log" 2>&1 &
    app_pid=$!
}
stop_program() {
    [ -n "$app_pid" ] || return 0
    end_pid "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
# The program's unique bus name, from the item it registered with the watcher.
item_name() {
    local entry name pid
    for entry in $(watcher RegisteredStatusNotifierItems | grep -o ':[0-9.]*/[A-Za-z/]*'); do
        name=${entry%%/*}
        pid=$(bus -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9]\+' | tail -n 1)
        if [ "$pid" = "$app_pid" ]; then
            echo "$name"
            return 0
        fi
    done
    return 1
}
# xdotool search fails outright when a window goes away while it looks (balloons, menus).
xsearch() { xdotool search "$@" 2>/dev/null || true; }
# The main window by its full caption (message boxes are called "Lumora 2.5" too).
window_id() { xsearch --name '^Lumora 2\.5 .* Anrufmonitor und Routerstatus$' | head -n 1; }
window_viewable() {
    local w
    w=$(window_id)
    [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable'
}
window_withdrawn() {
    local w
    w=$(window_id)
    [ -z "$w" ] && return 0
    xwininfo -id "$w" 2>/dev/null | grep -q 'IsUnMapped' && ! xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state'
}
# Shown means viewable in the normal state, and still so a second later (the fault was a window
# that the window manager took back at once).
window_stays_shown() {
    wait_for 5 window_viewable || return 1
    # The same X window from here on: searching the whole tree again can fail outright while
    # other windows (notifications, balloons) come and go.
    local w="" i
    for i in $(seq 20); do
        w=$(window_id)
        [ -z "$w" ] || break
        sleep 0.1
    done
    [ -n "$w" ] || return 1
    for i in $(seq 10); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable' || return 1
        sleep 0.1
    done
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
}
balloons_in_log() { grep -c '^lumora.ui: balloon: ' "$app_log" || true; }
# The program's connections to the bus (the tray item has one of its own).
app_names() {
    local name pid
    for name in $(bus -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
        pid=$(bus -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9]\+' | tail -n 1)
        [ "$pid" != "$app_pid" ] || echo "$name"
    done
}
# The program's Notify calls as dbus-monitor printed them, each line numbered by its call.
notify_calls() {
    awk -v who=" $(app_names | tr '\n' ' ')" '
        /^[a-z]/ {
            inside = 0
            if ($0 ~ /^method call/ && $0 ~ /member=Notify$/) {
                match($0, /sender=[^ ]*/)
                if (index(who, " " substr($0, RSTART + 7, RLENGTH - 7) " ")) { inside = 1; n++ }
            }
        }
        inside { print n ": " $0 }' "$work/monitor.log"
}

# ------------------------------------------------------------------ one round
shown_first=0
total_first=0
round() { # $1: running | activated
    local kind=$1 i name
    for i in $(seq "$starts"); do
        start_program "$work/app-$kind-$i.log"
        wait_for 30 grep -q '^lumora.ui: balloon: Fritzbox Infos' "$app_log" ||
            fail "$kind start $i: start-up did not finish"
        wait_for 10 item_name || fail "$kind start $i: no StatusNotifierItem registered"
        name=$(item_name)
        [ "$i" -gt 1 ] || ok "$kind: the item $name registered with the panel's watcher"

        # The first Activate after the start.
        total_first=$((total_first + 1))
        bus -d "$name" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 100 100 >/dev/null
        if window_stays_shown; then
            shown_first=$((shown_first + 1))
            ok "$kind start $i: the first Activate shows the window"
        else
            fail "$kind start $i: the first Activate did not show the window (or it went away again)"
        fi

        # Every balloon of this start went out as a Notify call of ours, body escaped.
        wait_for 10 grep -q '^lumora.ui: balloon: Ausgehender Anruf' "$app_log" ||
            fail "$kind start $i: the call balloons did not come"
        local want got calls
        want=$(balloons_in_log)
        calls=$(notify_calls)
        local deadline=$((SECONDS + 5))
        while [ "$(grep -a -c '^[0-9]*: method call' <<<"$calls" || true)" -lt "$want" ] && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.1
            calls=$(notify_calls)
        done
        got=$(grep -a -c '^[0-9]*: method call' <<<"$calls" || true)
        [ "$got" = "$want" ] || fail "$kind start $i: $want balloons, $got Notify calls"
        [ "$(grep -a -c '^[0-9]*:    string "Lumora"$' <<<"$calls")" = "$want" ] ||
            fail "$kind start $i: a Notify call without app_name \"Lumora\""
        grep -a -q '&lt;b&gt;x&lt;/b&gt; &amp; y' <<<"$calls" ||
            fail "$kind start $i: the outgoing call's body is not escaped"
        # The name stands unescaped only in the ringing call's title, which is plain text.
        ! grep -a '<b>x</b>' <<<"$calls" | grep -a -v 'string "<b>x</b> & y Rufnummer: ' >/dev/null ||
            fail "$kind start $i: outside text went out as markup in a body"
        [ "$(grep -a -c '^[0-9]*:    int32 5000$' <<<"$calls")" = "$want" ] ||
            fail "$kind start $i: a notification not shown for 5 s"
        [ "$(grep -a -c 'string "image-data"' <<<"$calls")" = "$want" ] ||
            fail "$kind start $i: a notification without its picture"
        [ "$(grep -a -c 'string "desktop-entry"' <<<"$calls")" = "$want" ] ||
            fail "$kind start $i: a notification without its desktop entry"
        # Qt's own balloon would come as a Notify call of another kind and flag the item.
        ! grep -a -q 'member=NewStatus' "$work/monitor.log" ||
            fail "$kind start $i: the item asked for attention (Qt's own balloon)"
        [ "$i" -gt 1 ] || ok "$kind: $want balloons, each a Notify call with app_name Lumora, picture, desktop entry and escaped body"

        if [ "$i" = 1 ]; then
            first_start_checks "$kind" "$name"
        else
            stop_program
        fi
        if [ "$kind" = activated ] && [ -s "$work/activated-dunst.pid" ]; then
            # Only activatable again for the next start.
            end_pid "$(cat "$work/activated-dunst.pid")"
            : >"$work/activated-dunst.pid"
        fi
    done
}

# A real click on the icon, the only one at the panel's right end.
panel_click() {
    xdotool mousemove $((panel_x + panel_w - panel_h / 2)) $((panel_y + panel_h / 2)) click 1
}

first_start_checks() { # $1 kind, $2 unique name
    local kind=$1 name=$2 layout beenden
    layout=$(bus -d "$name" -o /MenuBar -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
    grep -q "'label': <'Fritzbox restart (script)'>" <<<"$layout" && grep -q "'label': <'Beenden'>" <<<"$layout" ||
        fail "$kind: the menu lacks an entry: $layout"
    ok "$kind: the menu has \"Fritzbox restart (script)\" and \"Beenden\""

    xdotool windowminimize "$(window_id)"
    wait_for 5 window_withdrawn || fail "$kind: minimize did not send the window to the tray"
    ok "$kind: the minimize button sends the window to the tray (withdrawn, no taskbar entry)"

    # A fresh notification, then a click on it: a call line makes the next balloon.
    wait_for 10 sh -c "xdotool search --class Dunst 2>/dev/null | grep -q ." || fail "$kind: dunst shows no notification"
    local dunst_win geometry x y
    dunst_win=$(xsearch --class Dunst | head -n 1)
    geometry=$(xdotool getwindowgeometry --shell "$dunst_win")
    x=$(sed -n 's/^X=//p' <<<"$geometry")
    y=$(sed -n 's/^Y=//p' <<<"$geometry")
    xdotool mousemove $((x + 120)) $((y + 20)) click 1
    if ! window_stays_shown; then
        import -window root "$work/notification-click.png" 2>/dev/null || true
        xwininfo -root -tree >"$work/windows-after-click.log" 2>&1 || true
        fail "$kind: a click on the notification did not show the window"
    fi
    ok "$kind: a click on a notification (its default action) shows the window"

    xdotool windowminimize "$(window_id)"
    wait_for 5 window_withdrawn || fail "$kind: the second minimize did not send the window to the tray"
    panel_click
    window_stays_shown || fail "$kind: a click on the panel icon did not show the window"
    ok "$kind: a click on the icon in xfce4-panel shows the window again"

    # "Beenden" from the tray menu ends the program.
    beenden=$(grep -o "([0-9]*, {[^}]*'label': <'Beenden'>" <<<"$layout" | grep -o '^([0-9]*' | tr -d '(')
    bus -d "$name" -o /MenuBar -m com.canonical.dbusmenu.Event -- "$beenden" clicked '<int32 0>' 0 >/dev/null
    wait_for 10 sh -c "! kill -0 $app_pid" || fail "$kind: \"Beenden\" did not end the program"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    ok "$kind: \"Beenden\" in the tray menu ends the program"
}

wanted() { [[ ",$rounds," == *",$1,"* ]]; }

# ------------------------------------------------------------------ round 1: dunst running
if wanted running; then
say "round 1: dunst running"
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
dunst_pid=$!
pids+=("$dunst_pid")
wait_for 10 sh -c "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true" ||
    fail "dunst did not take the notification service"
round running
end_pid "$dunst_pid"
remaining=()
for pid in "${pids[@]}"; do [ "$pid" = "$dunst_pid" ] || remaining+=("$pid"); done
pids=("${remaining[@]}")
fi

# ------------------------------------------------------------------ round 2: only activatable
if wanted activated; then
say "round 2: dunst only D-Bus activatable"
wait_for 10 sh -c "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q false" ||
    fail "dunst is still on the bus"
cat >"$work/dunst-activated.sh" <<EOF
#!/bin/sh
echo \$\$ >"$work/activated-dunst.pid"
echo started >>"$work/activations"
exec dunst -config "$work/dunstrc" >>"$work/dunst-activated.log" 2>&1
EOF
chmod +x "$work/dunst-activated.sh"
cat >"$work/services/org.freedesktop.Notifications.service" <<EOF
[D-BUS Service]
Name=org.freedesktop.Notifications
Exec=$work/dunst-activated.sh
EOF
bus -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ReloadConfig >/dev/null
wait_for 10 sh -c "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.ListActivatableNames | grep -q org.freedesktop.Notifications" ||
    fail "the bus does not offer the notification service for activation"
ok "activated: org.freedesktop.Notifications is activatable, not running"
round activated
[ "$(grep -c . "$work/activations" 2>/dev/null || true)" = "$starts" ] ||
    fail "activated: the bus did not start dunst for every start"
ok "activated: for each start, the bus started dunst at the program's first balloon"
fi

# ------------------------------------------------------------------ the router restarts
# The router goes away and comes back: while the call monitor has no connection, the item's icon
# is the greyed one and its tooltip says since when; both return on the reconnection. A break is
# announced once it lasts (a second here instead of a minute), and so is its end.
if wanted outage; then
say "the router restarts: the tray icon greys and comes back"
item_property() { bus -d "$(item_name)" -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
icon_sum() { item_property IconPixmap | md5sum | cut -d' ' -f1; }
icon_is() { [ "$(icon_sum)" = "$1" ]; }
icon_is_not() { [ "$(icon_sum)" != "$1" ]; }
LUMORA_TIME_LIMITS=reconnectFirstMs=500,reconnectMaxMs=1000,outageNoticeMs=1000 start_program "$work/app-outage.log"
wait_for 30 grep -q '^lumora.ui: balloon: Fritzbox Infos' "$app_log" || fail "outage: start-up did not finish"
wait_for 10 item_name || fail "outage: no item"
normal=$(icon_sum)
end_pid "$sim_pid"
wait_for 20 icon_is_not "$normal" || fail "outage: the icon did not change while the router was away"
# While a balloon asks for attention (5 s), Qt's item shows the balloon's text as its tooltip.
tooltip_says_since() { item_property ToolTip | grep -q 'Anrufmonitor: keine Verbindung seit [0-9][0-9]:[0-9][0-9]'; }
wait_for 10 tooltip_says_since || fail "outage: the tooltip does not say since when ($(item_property ToolTip))"
ok "outage: the icon is greyed and the tooltip says since when"
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    xdotool mousemove $((panel_x + panel_w - panel_h / 2)) $((panel_y + panel_h / 2))
    sleep 1.5
    import -window root "$work/desktop-tray-offline.png"
    "$(command -v convert-im6.q16 || echo /usr/bin/convert)" "$work/desktop-tray-offline.png" \
        -crop "480x$((panel_h + 60))+$((panel_x + panel_w - 480))+$((panel_y - 60))" +repage "$shots/tray-offline.png"
fi
# Announced once it has lasted, and only then is its end news too.
wait_for 10 grep -q '^lumora.ui: balloon: Fritzbox Infos | Keine Verbindung möglich' "$app_log" ||
    fail "outage: not announced once it had lasted"
start_simulator
wait_for 20 icon_is "$normal" || fail "outage: the icon did not come back"
wait_for 5 grep -q '^lumora.ui: balloon: Fritzbox Infos: Anrufmonitor wieder verbunden' "$app_log" ||
    wait_for 5 grep -q 'Anrufmonitor wieder verbunden' "$app_log" || fail "outage: no word of the reconnection"
ok "outage: connected again, the icon is back"
stop_program
fi

# ------------------------------------------------------------------ the music pauses
# A real player on the session bus: mpv with its MPRIS plugin, playing a tone on a null audio
# output. With medienpause=1 the program pauses it when the phone rings and plays it again when
# that call has ended.
if wanted media; then
say "medienpause: mpv pauses while the phone rings"
mpris=/usr/lib/mpv-mpris/mpris.so
[ -f "$mpris" ] || mpris=/etc/mpv/scripts/mpris.so
[ -f "$mpris" ] || fail "media: no mpv-mpris plugin"
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 8000)))
                           for i in range(2 * 8000)))
PY
mpv --no-config --no-video --ao=null --loop-file=inf --script="$mpris" "$work/tone.wav" \
    >"$work/mpv.log" 2>&1 &
mpv_pid=$!
pids+=("$mpv_pid")
mpv_status() {
    bus -d org.mpris.MediaPlayer2.mpv -o /org/mpris/MediaPlayer2 \
        -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus 2>/dev/null
}
mpv_is() { mpv_status | grep -q "'$1'"; }
wait_for 20 mpv_is Playing || fail "media: mpv does not play ($(mpv_status))"
ok "media: mpv plays a tone and shows on the session bus"
cp "$prog/fritz_config.cfg" "$work/fritz_config.saved"
cp "$work/calls.txt" "$work/calls.saved"
awk '{ print } /^\[MAIN\]/ && !done { printf "medienpause=1\r\n"; done = 1 }' \
    "$work/fritz_config.saved" >"$prog/fritz_config.cfg"
cat >"$work/calls.txt" <<'EOF'
@wait 1500
{now};RING;5;01711234567;888888;SIP0;
@wait 4000
{now};DISCONNECT;5;0;
EOF
end_pid "$sim_pid"
start_simulator
start_program "$work/app-media.log"
wait_for 30 mpv_is Paused || fail "media: mpv was not paused on the ringing call ($(mpv_status))"
wait_for 10 grep -q '^lumora.ui: balloon: .*Rufnummer: 01711234567' "$app_log" ||
    fail "media: no ringing call"
ok "media: the ringing call paused mpv"
wait_for 20 grep -q '^lumora.ui: balloon: Ende' "$app_log" || fail "media: the call did not end"
wait_for 10 mpv_is Playing || fail "media: mpv did not play again after the call ($(mpv_status))"
ok "media: after the call mpv plays again"
stop_program
end_pid "$mpv_pid"
cp "$work/fritz_config.saved" "$prog/fritz_config.cfg"
cp "$work/calls.saved" "$work/calls.txt"
end_pid "$sim_pid"
start_simulator
fi

# ------------------------------------------------------------------ round 3: XEmbed tray
if wanted xembed; then
say "round 3: a classic XEmbed tray, no notification service"
# A bus of its own without a StatusNotifierItem watcher: Qt docks a classic XEmbed icon into the
# panel's notification area, and the balloons have no notification service to go to.
mkdir -p "$work/run2"
sed "s|<listen>unix:dir=$work/run</listen>|<listen>unix:dir=$work/run2</listen>|; /<servicedir>/d" \
    "$work/bus.conf" >"$work/bus2.conf"
dbus-daemon --config-file="$work/bus2.conf" --fork --print-address=1 --print-pid=1 >"$work/bus2.out" 2>"$work/bus2.log"
pids+=("$(sed -n 2p "$work/bus2.out")")
bare_bus=$(sed -n 1p "$work/bus2.out")
# The docked icon: a small window of ours inside the panel.
tray_icon_docked() {
    xwininfo -root -tree 2>/dev/null | grep -q '("lumora" "lumora")  [1-4][0-9]x[1-4][0-9]+'
}
for i in $(seq "$starts"); do
    start_program "$work/app-xembed-$i.log" "$bare_bus"
    wait_for 30 grep -q '^lumora.ui: balloon: Fritzbox Infos' "$app_log" ||
        fail "xembed start $i: start-up did not finish"
    wait_for 10 tray_icon_docked || { xwininfo -root -tree >"$work/tree.log"; fail "xembed start $i: no icon docked in the panel"; }
    [ "$i" -gt 1 ] || ok "xembed: the icon docked in xfce4-panel's notification area"
    if [ "$i" = 1 ]; then
        # For a look afterwards (--keep): Qt's own balloon at the icon, with the caller's name.
        wait_for 10 grep -q '^lumora.ui: balloon: Ausgehender Anruf' "$app_log" || true
        sleep 0.5
        import -window root "$work/xembed-balloon.png" 2>/dev/null || true
    fi
    panel_click
    total_first=$((total_first + 1))
    if ! window_stays_shown; then
        xwininfo -root -tree >"$work/windows-after-click.log" 2>&1 || true
        fail "xembed start $i: the first click on the icon did not show the window"
    fi
    shown_first=$((shown_first + 1))
    ok "xembed start $i: the first click on the icon shows the window"
    stop_program
done
fi

echo "the first Activate or click showed the window: $shown_first of $total_first starts"
[ "$shown_first" = "$total_first" ] || fail "not every first Activate or click showed the window"

# ------------------------------------------------------------------ screenshots
if [ -n "$shots" ]; then
    say "screenshots into $shots"
    mkdir -p "$shots"
    im_convert=$(command -v convert-im6.q16 || echo /usr/bin/convert)
    cp "$root/demo/fritz_telefon.cfg" "$prog/fritz_telefon.cfg"
    dunst -config "$work/dunstrc" >"$work/dunst-screenshots.log" 2>&1 &
    pids+=($!)
    # The demo's first call: a caller from the phone book with a rating.
    printf '%s\n' '@wait 300' '{now};RING;0;01761234567;888888;SIP0;' >"$work/calls.txt"
    # A window with its frame, as large as it is.
    window_shot() { # $1: window id, $2: picture file
        local info wx wy ww wh fl fr ft fb
        info=$(xwininfo -id "$1")
        wx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
        wy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
        ww=$(sed -n 's/.*Width: *//p' <<<"$info")
        wh=$(sed -n 's/.*Height: *//p' <<<"$info")
        read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
        import -window root "$work/desktop-window.png"
        "$im_convert" "$work/desktop-window.png" -crop "$((ww + fl + fr))x$((wh + ft + fb))+$((wx - fl))+$((wy - ft))" +repage "$2"
    }
    start_program "$work/app-screenshots.log"
    wait_for 30 grep -q '^lumora.ui: balloon: .*Rufnummer' "$app_log" || fail "screenshots: no ringing call"
    wait_for 10 item_name || fail "screenshots: no item"
    bus -d "$(item_name)" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 100 100 >/dev/null
    window_stays_shown || fail "screenshots: no window"
    xdotool mousemove 10 10
    sleep 0.5 # let the picture and the notifications settle before the shots
    import -window root "$shots/desktop.png"
    # The notifications: dunst's window.
    geometry=$(xdotool getwindowgeometry --shell "$(xsearch --class Dunst | head -n 1)")
    "$im_convert" "$shots/desktop.png" -crop "$(sed -n 's/^WIDTH=//p' <<<"$geometry")x$(sed -n 's/^HEIGHT=//p' <<<"$geometry")+$(sed -n 's/^X=//p' <<<"$geometry")+$(sed -n 's/^Y=//p' <<<"$geometry")" +repage "$shots/notification.png"
    # The window, once the notifications are gone.
    dunstctl close-all
    wait_for 5 sh -c '! xdotool search --onlyvisible --class Dunst 2>/dev/null | grep -q .' || true
    sleep 0.3
    window_shot "$(window_id)" "$shots/window.png"
    # The icon at the panel's right end, with its tooltip (the public address).
    panel_hover() { xdotool mousemove $((panel_x + panel_w - panel_h / 2)) $((panel_y + panel_h / 2)); }
    panel_hover
    sleep 1.5 # the panel shows tooltips after a pause
    import -window root "$work/desktop-tray.png"
    "$im_convert" "$work/desktop-tray.png" -crop "480x$((panel_h + 60))+$((panel_x + panel_w - 480))+$((panel_y - 60))" +repage "$shots/tray.png"
    # The settings window, opened from the tray menu, with the connection check's lines.
    # Clicks the tray menu's entry whose label matches $1 (a grep pattern).
    menu_click() {
        local layout entry
        layout=$(bus -d "$(item_name)" -o /MenuBar -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
        entry=$(grep -o "([0-9]*, {[^}]*'label': <'$1'>" <<<"$layout" | grep -o '^([0-9]*' | tr -d '(')
        [ -n "$entry" ] || fail "screenshots: the tray menu has no \"$1\": $layout"
        bus -d "$(item_name)" -o /MenuBar -m com.canonical.dbusmenu.Event -- "$entry" clicked '<int32 0>' 0 >/dev/null
    }
    menu_click "Einstellungen[^']*"
    settings_window() { xsearch --onlyvisible --name '^Lumora .* Einstellungen$' | head -n 1; }
    settings_shown() { [ -n "$(settings_window)" ]; }
    wait_for 10 settings_shown || fail "screenshots: the menu opened no settings window"
    xdotool mousemove 10 10
    xdotool key --window "$(settings_window)" alt+p # Verbindung prüfen
    sleep 1
    window_shot "$(settings_window)" "$shots/settings.png"
    stop_program

    # The call list, opened from the tray menu, after a start with a few calls of each kind.
    cat >"$work/calls.txt" <<'EOF'
@wait 300
{now};RING;0;01761234567;888888;SIP0;
@wait 200
{now};CONNECT;0;1;01761234567;
@wait 200
{now};DISCONNECT;0;754;
@wait 200
{now};CALL;1;1;999999;+49 30 1234567;SIP1;
@wait 200
{now};CONNECT;1;1;+49 30 1234567;
@wait 200
{now};DISCONNECT;1;3725;
@wait 200
{now};RING;2;0891234567;888888;SIP0;
@wait 200
{now};DISCONNECT;2;0;
@wait 200
{now};RING;3;01711234567;999999;SIP1;
@wait 200
{now};DISCONNECT;3;0;
EOF
    # The simulator reads its script as it starts.
    end_pid "$sim_pid"
    start_simulator
    start_program "$work/app-calllist.log"
    calls_ended() { [ "$(grep -c '^lumora.ui: balloon: Ende' "$app_log" || true)" -ge 4 ]; }
    wait_for 30 calls_ended || fail "screenshots: the calls for the call list did not come"
    wait_for 10 item_name || fail "screenshots: no item for the call list"
    menu_click Anrufliste
    calllist_id() { xsearch --onlyvisible --name '^Lumora .* Anrufliste$' | head -n 1; }
    calllist_shown() { [ -n "$(calllist_id)" ]; }
    wait_for 10 calllist_shown || fail "screenshots: \"Anrufliste\" in the tray menu opened no window"
    dunstctl close-all
    xdotool mousemove 10 10
    sleep 0.5
    window_shot "$(calllist_id)" "$shots/calllist.png"
    stop_program
    # The window again with fonts half as large again (144 instead of 96 dots per inch), the
    # rest as it was: the window grows with its texts.
    start_program "$work/app-screenshots-large.log" "" 144
    wait_for 30 grep -q '^lumora.ui: balloon: .*Rufnummer' "$app_log" || fail "large font: no ringing call"
    wait_for 10 item_name || fail "large font: no item"
    bus -d "$(item_name)" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 100 100 >/dev/null
    window_stays_shown || fail "large font: no window"
    xdotool mousemove 10 10
    dunstctl close-all
    wait_for 5 sh -c '! xdotool search --onlyvisible --class Dunst 2>/dev/null | grep -q .' || true
    sleep 0.5
    window_shot "$(window_id)" "$shots/window-large-font.png"
    stop_program
    ok "screenshots taken"
fi
echo "desktop: all checks passed"
