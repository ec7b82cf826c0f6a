#!/usr/bin/env bash
# A compressed week of router life against the real program, in a private network namespace:
#
#   - restarts of the router: some closing the call monitor in an orderly way, some vanishing
#     silently (nftables drops every packet, so only the keep-alive can tell; timed so that the
#     calls ring in one minute of the clock and the loss is noticed in the next), each followed
#     by the call monitor's port refusing for a while;
#   - the caller-rating service down half of the time and the address service flapping (nftables
#     rejects their port);
#   - short breaks the router takes back at once: an orderly close with a quick return, a reset,
#     the port refusing for 0 ms to 1 s after either, a router that takes every connection and
#     resets it at once for 3 s (flapping), and a silent drop of 1 s, shorter than the keep-alive's
#     time, that must cost no connection;
#   - a suspend: a fake logind on a private system bus says PrepareForSleep(true), the program is
#     frozen (SIGSTOP) while calls ring and the router cannot be reached, then thawed, and once
#     the router is reachable again told PrepareForSleep(false);
#   - call-monitor lines in bursts, each with a number of its own, and ringing calls during the
#     outages, which the router puts into its call list as missed (the program has a router
#     login, so it catches up on them).
#
#   scripts/soak.sh [--short] [--restarts N] [--rounds N] [--lines N] [--build-dir DIR] [--keep]
#
# --short        2 restarts, 1 round of short breaks and 2,000 lines, 25 to 90 s (what CI runs;
#                the silent restart waits for its moment in the minute)
# --restarts N   router restarts (default 7)
# --rounds N     rounds of short breaks and a suspend (default 3)
# --lines N      call-monitor lines (default 100000)
# --keep         keep the work folder (logs, call log) even when everything passed
#
# The time limits are shortened through the developer setting LUMORA_TIME_LIMITS (keep-alive,
# back-off, attempts, the second look at the call list), as the tests shorten them; the outage
# notice keeps its minute. It reports: lines sent while connected against lines shown and logged
# (0 lost, 0 doubled), calls missed during outages against calls caught up (all, once each, none
# that rang at the program; by kind of break), the time until the program was back for every
# break, the breaks the short silent drops cost (none), the outages announced (none: every break
# is over within a minute), resident memory at the start and the end, and that the program still
# runs. Exit code 0 when all of that holds. Needs lumora, lumora-routersim and lumora-fake-logind
# built (cmake --build build) and dbus-daemon.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/local-tls.sh"
build_dir="$root/build"
restarts=7
rounds=3
lines=100000
keep=0
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
    --short) restarts=2; rounds=1; lines=2000; shift ;;
    --restarts) restarts=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --stage) stage=$2; shift 2 ;; # internal
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
    esac
done
for n in "$restarts" "$rounds" "$lines"; do
    case "$n" in '' | *[!0-9]*) echo "soak: --restarts, --rounds and --lines take numbers" >&2; exit 2 ;; esac
done
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac
args=(--restarts "$restarts" --rounds "$rounds" --lines "$lines" --build-dir "$build_dir")
[ "$keep" = 0 ] || args+=(--keep)

if [ "$stage" = outer ]; then
    for program in lumora lumora-routersim lumora-fake-logind; do
        [ -x "$build_dir/$program" ] || { echo "soak: no $build_dir/$program (build first)" >&2; exit 1; }
    done
    command -v nft >/dev/null || { echo "soak: needs nft (scripts/setup.sh)" >&2; exit 1; }
    command -v dbus-daemon >/dev/null || { echo "soak: needs dbus-daemon (scripts/setup.sh)" >&2; exit 1; }
    unshare -rn true 2>/dev/null || { echo "soak: needs a private network namespace (unshare -rn)" >&2; exit 1; }
    exec unshare -rn bash "$0" "${args[@]}" --stage ns
fi

# ------------------------------------------------------------------ inside the namespace
ip link set lo up
address=127.0.0.1
work=$(mktemp -d /tmp/lumora-soak.XXXXXX)
prog="$work/prog"
sim_pid=""
app_pid=""
bus_pid=""
logind_pid=""
failed=0
cleanup() {
    local status=$? pid
    # A frozen program takes a SIGTERM only once it runs again.
    [ -z "$app_pid" ] || kill -CONT "$app_pid" 2>/dev/null || true
    for pid in "$app_pid" "$logind_pid" "$sim_pid" "$bus_pid"; do
        [ -z "$pid" ] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    done
    if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
        echo "soak: FAILED; logs in $work" >&2
    elif [ "$keep" = 1 ]; then
        echo "soak: work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
say() { printf '== %4ss  %s\n' "$SECONDS" "$*"; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
wait_for() { # SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# ------------------------------------------------------------------ program folder
mkdir -p "$prog/pic" "$work/tls" "$work/tmp"
chmod 700 "$prog" "$work/tmp"
cp "$build_dir/lumora" "$prog/lumora"
cat >"$prog/fritz_config.cfg" <<EOF
[MAIN]
IP=$address
port=1012
WARTE=0
vorwahl=030
tellows_host=$address
tellows_partner=soak
tellows_apikey=soak012345
ipinfo_host=$address
ipinfo_token=0123456789abcd
fritz_user=soak
fritz_password=soak-kennwort
EOF
chmod 600 "$prog/fritz_config.cfg"
printf '[NUMMNERN]\r\n030123456=Praxis\r\n' >"$prog/fritz_telefon.cfg"
cp "$root/demo/pic/"app_*.jpg "$prog/pic/" 2>/dev/null || true
link_system_tls "$prog"
make_test_ca "$work/tls" "Lumora Soak CA" "$address" "IP:$address"
echo "# nothing scripted: the soak sends every line through the control channel" >"$work/calls.txt"

# ------------------------------------------------------------------ faults (nftables)
# One table per fault, added and deleted whole.
# drop: every packet of the port, both ways (a router gone without a word); reject: connections
# to the port are refused at once (a service that is down).
fault_on() { # NAME PORT drop|reject
    local rules="tcp dport $2 drop; tcp sport $2 drop"
    [ "$3" = drop ] || rules="tcp dport $2 reject with tcp reset"
    printf 'table inet %s {\n chain input {\n  type filter hook input priority 0;\n  %s\n }\n}\n' \
        "$1" "$rules" | nft -f -
}
fault_off() { nft delete table inet "$1" 2>/dev/null || true; }

# ------------------------------------------------------------------ simulator and its control
mkfifo "$work/control"
exec 7<>"$work/control"
"$build_dir/lumora-routersim" --address "$address" --script "$work/calls.txt" --broadcast \
    --cert "$work/tls/server.pem" --key "$work/tls/server.key" \
    --tr64-user soak --tr64-password soak-kennwort \
    <"$work/control" >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
wait_for 10 grep -q '^ready$' "$work/sim.out" || { echo "soak: the simulator is not ready" >&2; exit 1; }
# Commands sent on the control channel, counted in a file (asks run in command substitutions);
# each gets one answer line after "ready".
echo 0 >"$work/commands"
send() {
    printf '%s\n' "$*" >&7
    echo $(($(cat "$work/commands") + 1)) >"$work/commands"
}
answers() { echo $(($(wc -l <"$work/sim.out") - 1)); }
ask() { # COMMAND: its answer, once every earlier one has come
    send "$*"
    local n
    n=$(cat "$work/commands")
    answered() { [ "$(answers)" -ge "$n" ]; }
    wait_for 60 answered || { echo "soak: the simulator stopped answering" >&2; exit 1; }
    sed -n "$((n + 1))p" "$work/sim.out"
}
clients() { ask clients | sed -n 's/^ok clients=//p'; }
connected() { [ "$(clients)" -ge 1 ]; }

# ------------------------------------------------------------------ a private system bus with logind
# The program listens to logind on the system bus; DBUS_SYSTEM_BUS_ADDRESS points it (and the fake)
# at this one.
cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/system-bus.conf" --nofork --print-address=1 \
    >"$work/bus.out" 2>"$work/bus.log" &
bus_pid=$!
wait_for 10 grep -q 'guid=' "$work/bus.out" || { echo "soak: the private system bus did not start" >&2; exit 1; }
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/bus.out")
export DBUS_SYSTEM_BUS_ADDRESS
mkfifo "$work/logind"
exec 8<>"$work/logind"
"$build_dir/lumora-fake-logind" <"$work/logind" >"$work/logind.out" 2>"$work/logind.log" &
logind_pid=$!
wait_for 10 grep -qx ready "$work/logind.out" || { echo "soak: the fake logind is not ready" >&2; exit 1; }
logind_ask() { # sleep|wake: waits for the answer, once the signal is on the bus
    local n
    n=$(($(wc -l <"$work/logind.out") + 1))
    printf '%s\n' "$1" >&8
    logind_answered() { [ "$(wc -l <"$work/logind.out")" -ge "$n" ]; }
    wait_for 20 logind_answered || { echo "soak: the fake logind stopped answering" >&2; exit 1; }
    sed -n "${n}p" "$work/logind.out"
}

# ------------------------------------------------------------------ the program
say "starting lumora (restarts: $restarts, rounds of short breaks: $rounds, lines: $lines)"
(
    cd "$prog"
    export LUMORA_TIME_LIMITS="reconnectFirstMs=200,reconnectMaxMs=2000,callMonitorConnectMs=1000,keepAliveIdleS=2,keepAliveIntervalS=1,keepAliveProbes=2,memoryReleaseMs=5000,catchUpRecheckMs=2000"
    SSL_CERT_FILE="$work/tls/ca.pem" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='lumora.*=true' \
        QT_MESSAGE_PATTERN='%{category}: %{message}' exec ./lumora
) >"$work/app.log" 2>&1 &
app_pid=$!
wait_for 60 connected || { echo "soak: the program never connected" >&2; failed=1; exit 1; }
wait_for 60 grep -q 'balloon: Fritzbox Infos | Modell' "$work/app.log" || true
if grep -q '^lumora.ui: network: watching: suspend no' "$work/app.log"; then
    echo "soak: the program does not listen to the fake logind" >&2; failed=1; exit 1
fi
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$app_pid/status"; }
rss_start=$(rss)
say "connected; resident memory at the start: $rss_start KiB"

# ------------------------------------------------------------------ a compressed week
line_no=0 # every line carries a number of its own: 0155<k> ringing, 0177<k> connected
last_live=0 # the last line sent while connected
burst() { # COUNT: lines in bursts of 500
    local n=$1 i
    for ((i = 0; i < n; i++)); do
        line_no=$((line_no + 1))
        if ((line_no % 10 == 0)); then
            printf 'send {now};RING;0;0155%s;888888;SIP0;\n' "$line_no" >&7
        else
            printf 'send {now};CONNECT;0;1;0177%s;\n' "$line_no" >&7
        fi
        ((line_no % 500 != 0)) || sleep 0.2
    done
    last_live=$line_no
    echo $(($(cat "$work/commands") + n)) >"$work/commands"
}
missed_ring() { # KIND: a ringing call during a break of that kind
    line_no=$((line_no + 1))
    send "send {now};RING;0;0155$line_no;888888;SIP0;"
    echo "$line_no $1" >>"$work/rings.txt"
}
: >"$work/rings.txt"
log_count() { grep -cE "$1" "$work/app.log" || true; }
outages() { log_count '^lumora.ui: callmonitor: connection lost: '; }
# The program has shown line k (a ringing call or a connected one).
shown_line() {
    grep -qE "balloon: (Rufaufbau \| Rufnummeraufbau: 0177$1\$|.* Rufnummer: 0155$1 \|)" "$work/app.log"
}
# Before a break that loses what the program has not read yet (a reset; a connection given up for
# a suspend): it has every line sent so far. A real router lists a call that rang into such a
# loss as missed; the simulator lists only the calls no client was sent.
has_all_lines() {
    [ "$last_live" -eq 0 ] || wait_for 120 shown_line "$last_live" ||
        { echo "soak: line $last_live never shown" >&2; failed=1; exit 1; }
}
# The event log's length when the last break that ends in a catch-up began.
break_mark=0
mark_break() { break_mark=$(wc -l <"$work/app.log"); }
back() { # what the break was: the program is connected again
    wait_for 120 connected || { echo "soak: no reconnection after the break $1" >&2; failed=1; exit 1; }
}

phases=$((restarts + 1))
per_phase=$((lines / phases))
restart_log=()
break_log=()
blips=0
blip_breaks=0
suspends=0

# Breaks the router takes back at once; rings right after the break go into the call list while no
# client is connected.
short_break() { # KIND COMMAND RINGS [PAUSE]: PAUSE seconds after each ring
    local kind=$1 command=$2 rings=$3 pause=${4:-0} begin i
    burst 50
    has_all_lines
    mark_break
    begin=$(now_ms)
    ask "$command" >/dev/null
    for ((i = 0; i < rings; i++)); do
        missed_ring "$kind"
        [ "$pause" = 0 ] || sleep "$pause"
    done
    back "$kind"
    break_log+=("$kind:$(($(now_ms) - begin))")
}
# A silent drop shorter than the keep-alive's time: the lines sent meanwhile come when it is over
# (TCP sends them again), and the connection lives on.
blip_log=()
silent_blip() {
    local before begin
    burst 20
    has_all_lines
    before=$(outages)
    begin=$(now_ms)
    fault_on blip 1012 drop
    burst 20
    ask clients >/dev/null # sent while the packets are dropped
    sleep 1 # the drop's length: under the keep-alive's 2 s idle and 2 probes 1 s apart
    fault_off blip
    blip_log+=("$(($(now_ms) - begin))")
    has_all_lines
    blips=$((blips + 1))
    blip_breaks=$((blip_breaks + $(outages) - before))
}
# A suspend: logind says the machine goes to sleep, the program gives its connection up and is
# frozen; calls ring while the router cannot be reached (nftables refuses the port, counting what
# it refuses); it thaws, tries (the back-off's time ran on while it was frozen, unlike in a real
# suspend) and is refused; the network is back, logind says it woke, and it connects at once.
asleep_on() {
    printf 'table inet asleep {\n chain input {\n  type filter hook input priority 0;\n  %s\n }\n}\n' \
        "tcp dport 1012 counter reject with tcp reset" | nft -f -
}
asleep_refused() { nft list table inet asleep | sed -n 's/.*counter packets \([0-9]*\).*/\1/p'; }
wake_log=()
suspend_break() {
    local begin sleeping resumed refused woke i
    burst 50
    has_all_lines
    sleeping=$(log_count '^lumora.ui: callmonitor: going to sleep$')
    resumed=$(log_count '^lumora.ui: callmonitor: connecting again at once$')
    mark_break
    begin=$(now_ms)
    [ "$(logind_ask sleep)" = "ok sleep" ] || { echo "soak: the fake logind did not send sleep" >&2; exit 1; }
    took_sleep() { [ "$(log_count '^lumora.ui: callmonitor: going to sleep$')" -gt "$sleeping" ]; }
    wait_for 20 took_sleep || { echo "soak: the program did not take PrepareForSleep(true)" >&2; failed=1; exit 1; }
    kill -STOP "$app_pid"
    asleep_on
    # Drops a connection it may have made again before it froze: the calls now are missed ones.
    ask "restart 0" >/dev/null
    for ((i = 0; i < 3; i++)); do missed_ring suspend; sleep 0.3; done
    refused=$(asleep_refused)
    kill -CONT "$app_pid"
    tried() { [ "$(asleep_refused)" -gt "$refused" ]; }
    wait_for 20 tried || { echo "soak: the program made no attempt after it thawed" >&2; failed=1; exit 1; }
    fault_off asleep
    woke=$(now_ms)
    [ "$(logind_ask wake)" = "ok wake" ] || { echo "soak: the fake logind did not send wake" >&2; exit 1; }
    back suspend
    wake_log+=("$(($(now_ms) - woke))")
    took_wake() { [ "$(log_count '^lumora.ui: callmonitor: connecting again at once$')" -gt "$resumed" ]; }
    wait_for 20 took_wake || { echo "soak: the program did not take PrepareForSleep(false)" >&2; failed=1; exit 1; }
    suspends=$((suspends + 1))
    break_log+=("suspend:$(($(now_ms) - begin))")
}
short_round() {
    say "short breaks, round $1"
    short_break close "restart 300" 3
    short_break close-0 "restart 0" 3
    short_break reset "restart 300 reset" 3
    short_break reset-0 "restart 0 reset" 3
    short_break reset-1s "restart 1000 reset" 3
    # The flapping router: every connection taken and reset at once, calls ringing meanwhile.
    short_break flap "flap 3000" 6 0.4
    silent_blip
    say "suspend, round $1"
    suspend_break
}

for ((phase = 1; phase <= phases; phase++)); do
    # The rating service is down every other phase; the address service flaps with it.
    if ((phase % 2 == 0)); then fault_on rating 443 reject; fault_on address 80 reject
    else fault_off rating; fault_off address; fi
    count=$per_phase
    ((phase < phases)) || count=$((lines - per_phase * (phases - 1)))
    say "phase $phase: $count lines"
    burst "$count"
    ((phase > rounds)) || short_round "$phase"
    ((phase < phases)) || break

    # The router restarts: silently every third time (packets dropped), in an orderly way else.
    refuse_ms=4000
    if ((phase % 3 == 2)); then kind=silent; else kind=orderly; fi
    ask clients >/dev/null # every line so far has gone out
    if [ "$kind" = silent ]; then
        # The calls ring in one minute of the clock and the keep-alive notices the loss (after
        # about 4 s) in the next: the call list has minutes only, so a catch-up that looked back
        # from the moment the loss was noticed would miss them.
        late_in_minute() { local s; s=$(date +%S); [ "${s#0}" -ge 56 ] && [ "${s#0}" -le 57 ]; }
        wait_for 70 late_in_minute || true
        # The last lines before it: the keep-alive's time runs from them.
        burst 10
        has_all_lines
    fi
    before=$(outages)
    mark_break
    begin=$(now_ms)
    if [ "$kind" = silent ]; then fault_on vanish 1012 drop; fi
    ask "restart $refuse_ms" >/dev/null
    say "restart $phase ($kind), the port refuses for $refuse_ms ms"
    for i in 1 2 3 4 5; do missed_ring "$kind"; sleep 0.3; done
    if [ "$kind" = silent ]; then
        # Until the keep-alive has given the old connection up.
        gave_up() { [ "$(outages)" -gt "$before" ]; }
        wait_for 60 gave_up || { echo "soak: the keep-alive never gave up restart $phase" >&2; failed=1; exit 1; }
        fault_off vanish
    fi
    start=$SECONDS
    back "restart $phase"
    restart_log+=("$kind:$((SECONDS - start))")
    break_log+=("$kind:$(($(now_ms) - begin))")
done
fault_off rating
fault_off address

# ------------------------------------------------------------------ the count
ask clients >/dev/null
# Every answer in order: which line reached the program, which went into the call list.
awk 'NR > 1 && /^ok send / { n++; split($3, c, "="); split($4, l, "="); print n, c[2], l[2] }' \
    "$work/sim.out" >"$work/sends.txt"
delivered=$(awk '$2 >= 1' "$work/sends.txt" | wc -l)
in_call_list=$(awk '$3 == 1' "$work/sends.txt" | wc -l)
shown_count() { grep -cE 'balloon: (Rufaufbau \| Rufnummeraufbau: 0177|.* Rufnummer: 0155)' "$work/app.log" || true; }
all_shown() { [ "$(shown_count)" -ge "$delivered" ]; }
wait_for 600 all_shown || true
caught_count() { grep -cE 'memo: Verpasst: .* 0155[0-9]+' "$work/app.log" || true; }
all_caught() { [ "$(caught_count)" -ge "$in_call_list" ]; }
wait_for 60 all_caught || true
# A call reported twice would come with a later reading: the program reads the call list once when
# it is back and once more 2 s later (catchUpRecheckMs); both after the last break are waited for.
readings_since_back() { tail -n +"$((break_mark + 1))" "$work/app.log" | grep -c '^lumora.ui: calllist: read, ' || true; }
read_twice() { [ "$(readings_since_back)" -ge 2 ]; }
wait_for 60 read_twice || true

# Numbers sent to a client, shown, logged, missed and caught up.
awk '$2 >= 1 { print $1 }' "$work/sends.txt" | sort >"$work/delivered.txt"
awk '$3 == 1 { print $1 }' "$work/sends.txt" | sort >"$work/missed.txt"
grep -oE 'balloon: (Rufaufbau \| Rufnummeraufbau: 0177[0-9]+|.* Rufnummer: 0155[0-9]+)' "$work/app.log" |
    grep -oE '(0177|0155)[0-9]+$' | cut -c5- | sort >"$work/shown.txt"
grep -oE 'Anruf von: .* 0155[0-9]+ an:' "$prog/fritzcalls.txt" 2>/dev/null | grep -oE '0155[0-9]+' |
    cut -c5- | sort >"$work/logged.txt" || true
grep -oE 'memo: Verpasst: .* 0155[0-9]+' "$work/app.log" | grep -oE '0155[0-9]+$' | cut -c5- |
    sort >"$work/caught.txt" || true
awk '$2 >= 1 && $1 % 10 == 0 { print $1 }' "$work/sends.txt" | sort >"$work/delivered-rings.txt"

lost=$(comm -23 "$work/delivered.txt" <(sort -u "$work/shown.txt") | wc -l)
doubled=$(uniq -d "$work/shown.txt" | wc -l)
unasked=$(comm -13 "$work/delivered.txt" <(sort -u "$work/shown.txt") | wc -l)
not_logged=$(comm -23 "$work/delivered-rings.txt" <(sort -u "$work/logged.txt") | wc -l)
logged_twice=$(uniq -d "$work/logged.txt" | wc -l)
not_caught=$(comm -23 "$work/missed.txt" <(sort -u "$work/caught.txt") | wc -l)
caught_twice=$(uniq -d "$work/caught.txt" | wc -l)
caught_seen=$(comm -12 <(sort -u "$work/caught.txt") "$work/delivered.txt" | wc -l)
# By kind of break: calls missed, and of them caught up.
by_kind=()
for kind in orderly silent close close-0 reset reset-0 reset-1s flap suspend; do
    kind_missed=$(awk -v k="$kind" '$2 == k { print $1 }' "$work/rings.txt" | sort | comm -12 - "$work/missed.txt" | wc -l)
    [ "$kind_missed" -gt 0 ] || continue
    kind_caught=$(awk -v k="$kind" '$2 == k { print $1 }' "$work/rings.txt" | sort |
        comm -12 - "$work/missed.txt" | comm -12 - <(sort -u "$work/caught.txt") | wc -l)
    by_kind+=("$kind $kind_caught/$kind_missed")
done
longest_ms=0
for entry in "${break_log[@]}"; do
    ms=${entry##*:}
    ((ms <= longest_ms)) || longest_ms=$ms
done
announced=$(log_count 'balloon: Fritzbox Infos \| Keine Verbindung möglich')
program_breaks=$(outages)
unannounced=$(log_count '^lumora.ui: callmonitor: back after a break not announced')
readings=$(log_count '^lumora.ui: calllist: read, ')
stats=$(ask stats)
running=no
if kill -0 "$app_pid" 2>/dev/null; then running=yes; fi
rss_end=$( [ "$running" = yes ] && rss || echo 0)
boxes=$(grep -c '^lumora.ui: error: ' "$work/app.log" || true)
folded=$(grep -c '^lumora.ui: error folded: ' "$work/app.log" || true)

{
    echo "lines sent:                 $line_no ($(wc -l <"$work/sends.txt") answered)"
    echo "sent while connected:       $delivered"
    echo "shown:                      $(wc -l <"$work/shown.txt") (lost $lost, doubled $doubled, never sent $unasked)"
    echo "ringing calls logged:       $(wc -l <"$work/logged.txt") of $(wc -l <"$work/delivered-rings.txt") (missing $not_logged, twice $logged_twice)"
    echo "missed during outages:      $in_call_list"
    echo "caught up:                  $(wc -l <"$work/caught.txt") (missing $not_caught, twice $caught_twice, seen ringing $caught_seen)"
    echo "caught up / missed by break: ${by_kind[*]:-none}"
    echo "call list readings:         $readings ($(readings_since_back) after the last break)"
    echo "restarts (kind:s until the program was back, by the script's clock): ${restart_log[*]:-none}"
    echo "breaks (kind:ms until the program was back, by the script's clock): ${break_log[*]:-none}"
    echo "breaks the program saw:     $program_breaks ($unannounced ended unannounced); outages announced: $announced (longest break $longest_ms ms)"
    echo "short silent drops:         $blips (ms: ${blip_log[*]:-none}), connections they cost: $blip_breaks"
    echo "suspends:                   $suspends (ms from PrepareForSleep(false) to the connection: ${wake_log[*]:-none})"
    echo "simulator: $stats"
    echo "resident memory:            start $rss_start KiB, end $rss_end KiB"
    echo "error boxes shown:          $boxes, folded: $folded (rating failures while its service was down)"
    echo "program still running:      $running"
    echo "time:                       $SECONDS s"
} | tee "$work/report.txt"

if [ "$lost" -ne 0 ] || [ "$doubled" -ne 0 ] || [ "$not_logged" -ne 0 ] || [ "$logged_twice" -ne 0 ] ||
    [ "$not_caught" -ne 0 ] || [ "$caught_twice" -ne 0 ] || [ "$caught_seen" -ne 0 ] ||
    [ "$blip_breaks" -ne 0 ] || { [ "$announced" -ne 0 ] && [ "$longest_ms" -lt 50000 ]; } ||
    [ "$running" != yes ] || [ "$delivered" -eq 0 ]; then
    failed=1
    echo "soak: FAILED" >&2
    exit 1
fi
echo "soak: passed"
