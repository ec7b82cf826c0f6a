#!/usr/bin/env bash
# A compressed week of router life against the real program, in a private network namespace:
#
#   - restarts of the router: some closing the call monitor in an orderly way, some vanishing
#     silently (nftables drops every packet, so only the keep-alive can tell), each followed by
#     the call monitor's port refusing for a while;
#   - the caller-rating service down half of the time and the address service flapping (nftables
#     rejects their port);
#   - call-monitor lines in bursts, each with a number of its own, and ringing calls during the
#     outages, which the router puts into its call list as missed (the program has a router
#     login, so it catches up on them).
#
#   scripts/soak.sh [--short] [--restarts N] [--lines N] [--build-dir DIR] [--keep]
#
# --short        2 restarts and 2,000 lines, a few minutes (what CI runs)
# --restarts N   router restarts (default 7)
# --lines N      call-monitor lines (default 100000)
# --keep         keep the work folder (logs, call log) even when everything passed
#
# The time limits are shortened through the developer setting LUMORA_TIME_LIMITS (keep-alive,
# back-off, attempts), as the tests shorten them. It reports: lines sent while connected against
# lines shown and logged (0 lost, 0 doubled), calls missed during outages against calls caught up
# (all, once each), the time from the router's return to the reconnection for every restart,
# resident memory at the start and the end, and that the program still runs. Exit code 0 when
# all of that holds. Needs lumora and lumora-routersim built (cmake --build build).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/local-tls.sh"
build_dir="$root/build"
restarts=7
lines=100000
keep=0
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
    --short) restarts=2; lines=2000; shift ;;
    --restarts) restarts=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --stage) stage=$2; shift 2 ;; # internal
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
    esac
done
for n in "$restarts" "$lines"; do
    case "$n" in '' | *[!0-9]*) echo "soak: --restarts and --lines take numbers" >&2; exit 2 ;; esac
done
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac
args=(--restarts "$restarts" --lines "$lines" --build-dir "$build_dir")
[ "$keep" = 0 ] || args+=(--keep)

if [ "$stage" = outer ]; then
    for program in lumora lumora-routersim; do
        [ -x "$build_dir/$program" ] || { echo "soak: no $build_dir/$program (build first)" >&2; exit 1; }
    done
    command -v nft >/dev/null || { echo "soak: needs nft (scripts/setup.sh)" >&2; exit 1; }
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
failed=0
cleanup() {
    local status=$?
    [ -z "$app_pid" ] || { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }
    [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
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

# ------------------------------------------------------------------ the program
say "starting lumora (restarts: $restarts, lines: $lines)"
(
    cd "$prog"
    export LUMORA_TIME_LIMITS="reconnectFirstMs=200,reconnectMaxMs=2000,callMonitorConnectMs=1000,keepAliveIdleS=2,keepAliveIntervalS=1,keepAliveProbes=2,memoryReleaseMs=5000"
    SSL_CERT_FILE="$work/tls/ca.pem" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='lumora.*=true' \
        QT_MESSAGE_PATTERN='%{category}: %{message}' exec ./lumora
) >"$work/app.log" 2>&1 &
app_pid=$!
wait_for 60 connected || { echo "soak: the program never connected" >&2; failed=1; exit 1; }
wait_for 60 grep -q 'balloon: Fritzbox Infos | Modell' "$work/app.log" || true
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$app_pid/status"; }
rss_start=$(rss)
say "connected; resident memory at the start: $rss_start KiB"

# ------------------------------------------------------------------ a compressed week
line_no=0 # every line carries a number of its own: 0155<k> ringing, 0177<k> connected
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
    echo $(($(cat "$work/commands") + n)) >"$work/commands"
}
missed_ring() {
    line_no=$((line_no + 1))
    send "send {now};RING;0;0155$line_no;888888;SIP0;"
}

phases=$((restarts + 1))
per_phase=$((lines / phases))
restart_log=()
for ((phase = 1; phase <= phases; phase++)); do
    # The rating service is down every other phase; the address service flaps with it.
    if ((phase % 2 == 0)); then fault_on rating 443 reject; fault_on address 80 reject
    else fault_off rating; fault_off address; fi
    count=$per_phase
    ((phase < phases)) || count=$((lines - per_phase * (phases - 1)))
    say "phase $phase: $count lines"
    burst "$count"
    ((phase < phases)) || break

    # The router restarts: silently every third time (packets dropped), in an orderly way else.
    refuse_ms=4000
    if ((phase % 3 == 2)); then kind=silent; else kind=orderly; fi
    ask clients >/dev/null # every line so far has gone out
    if [ "$kind" = silent ]; then fault_on vanish 1012 drop; fi
    ask "restart $refuse_ms" >/dev/null
    say "restart $phase ($kind), the port refuses for $refuse_ms ms"
    for i in 1 2 3 4 5; do missed_ring; sleep 0.3; done
    if [ "$kind" = silent ]; then
        # Until the keep-alive has given the old connection up.
        sleep 5
        fault_off vanish
    fi
    start=$SECONDS
    wait_for 120 connected || { echo "soak: no reconnection after restart $phase" >&2; failed=1; exit 1; }
    restart_log+=("$kind:$((SECONDS - start))")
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
sleep 2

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
    echo "restarts (kind:s until the program was back, by the script's clock): ${restart_log[*]:-none}"
    echo "simulator: $stats"
    echo "resident memory:            start $rss_start KiB, end $rss_end KiB"
    echo "error boxes shown:          $boxes, folded: $folded (rating failures while its service was down)"
    echo "program still running:      $running"
    echo "time:                       $SECONDS s"
} | tee "$work/report.txt"

if [ "$lost" -ne 0 ] || [ "$doubled" -ne 0 ] || [ "$not_logged" -ne 0 ] || [ "$logged_twice" -ne 0 ] ||
    [ "$not_caught" -ne 0 ] || [ "$caught_twice" -ne 0 ] || [ "$caught_seen" -ne 0 ] ||
    [ "$running" != yes ] || [ "$delivered" -eq 0 ]; then
    failed=1
    echo "soak: FAILED" >&2
    exit 1
fi
echo "soak: passed"
