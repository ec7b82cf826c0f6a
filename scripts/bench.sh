#!/usr/bin/env bash
# Builds the program, the simulator and the benchmarks, runs every benchmark and prints the
# table of docs/benchmarks.md (also written to DIR/bench-results.md).
#
#   scripts/bench.sh [--build-dir DIR] [--repetitions N] [--startup-runs N] [--idle-runs N]
#                    [--idle-seconds N] [--pairs N] [--pair-runs N] [--address 127.x.y.z]
#                    [--skip-e2e | --memory-only]
#
# Every figure is the median over the repetitions; a ratio is taken between medians of the
# same run. In-process figures come from lumora_bench (Google Benchmark). The start-up, idle and
# memory figures run the real program (offscreen platform) against lumora-routersim, which needs
# the router's ports 80, 443, 1012 and 49000 on a loopback address: as root directly, otherwise
# in a private network namespace (unshare -rn), as scripts/demo.sh does. Idle runs keep the
# floor program (bench/floor_main.cpp) beside the program; memory runs feed it RING+DISCONNECT
# pairs one call at a time. --memory-only runs just those two. Defaults: 5 repetitions,
# 7 start-ups, 3 idle runs of 60 s, 3 memory runs of 10,000 pairs (about 12 minutes in all).

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-bench"
reps=5
startup_runs=7
idle_runs=3
idle_seconds=60
pairs=10000
pair_runs=3
address=127.0.83.1
skip_e2e=0
memory_only=0
stage=outer
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --repetitions) reps=$2; shift 2 ;;
    --startup-runs) startup_runs=$2; shift 2 ;;
    --idle-runs) idle_runs=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --pair-runs) pair_runs=$2; shift 2 ;;
    --address) address=$2; shift 2 ;;
    --skip-e2e) skip_e2e=1; shift ;;
    --memory-only) memory_only=1; shift ;;
    --stage) stage=$2; shift 2 ;; # internal: the program runs inside the namespace
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
for n in "$reps" "$startup_runs" "$idle_runs" "$idle_seconds" "$pairs" "$pair_runs"; do
    case "$n" in '' | *[!0-9]* | 0) echo "bench.sh: counts must be positive numbers" >&2; exit 2 ;; esac
done
if ! [[ "$address" =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    echo "bench.sh: --address must be a 127.x.x.x address" >&2
    exit 2
fi
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
results="$build_dir/bench-results"
sim_pid=""
export QT_QPA_PLATFORM=offscreen

# ------------------------------------------------------------------ end to end (real program)
# Fills $run like a user's folder: program, configuration pointing at the simulator, phone
# book, TLS libraries beside the program (HTTPS lookups on) and a throwaway CA for the
# simulator's HTTPS.
prepare_run() {
    run="$results/run"
    rm -rf "$run"
    mkdir -p "$run/tls" "$run/tmp"
    chmod 700 "$run/tmp"
    cp "$build_dir/lumora" "$run/lumora"
    # Without the demo's router login: these figures are the program's own start-up and idle.
    sed -e "s/127\.0\.0\.1/$address/g" -e '/^fritz_user=/d' -e '/^fritz_password=/d' \
        "$root/demo/fritz_config.cfg" >"$run/fritz_config.cfg"
    cp "$root/demo/fritz_telefon.cfg" "$run/"
    echo "@wait 86400000" >"$run/calls.txt" # connected, silent: nothing wakes the program
    local lib dir
    for lib in libcrypto.so.3 libssl.so.3; do
        dir=$( (/sbin/ldconfig -p 2>/dev/null || true) | awk -v l="$lib" '$1 == l { print $NF; exit }')
        [ -n "$dir" ] && ln -s "$dir" "$run/$lib"
    done
    (
        cd "$run/tls"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "/CN=Lumora Bench CA" -keyout ca.key -out ca.pem \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -subj "/CN=$address" -keyout server.key -out server.csr 2>/dev/null
        printf '%s\n' "subjectAltName=IP:$address" "basicConstraints=CA:FALSE" \
            "extendedKeyUsage=serverAuth" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.pem 2>/dev/null
        rm -f ca.key ca.srl server.csr server.ext
    )
}

end_to_end() {
    prepare_run
    trap 'if [ -n "${sim_pid:-}" ]; then kill "$sim_pid" 2>/dev/null || true; fi' EXIT
    "$build_dir/lumora-routersim" --address "$address" --script "$run/calls.txt" \
        --cert "$run/tls/server.pem" --key "$run/tls/server.key" \
        >"$results/routersim.ready" 2>"$results/routersim.log" &
    sim_pid=$!
    local i
    for i in $(seq 100); do
        grep -q '^ready$' "$results/routersim.ready" 2>/dev/null && break
        kill -0 "$sim_pid" 2>/dev/null || { cat "$results/routersim.log" >&2; exit 1; }
        sleep 0.1
    done
    export SSL_CERT_FILE="$run/tls/ca.pem" TMPDIR="$run/tmp"

    # The start-up steps alone, in process, against the same simulator.
    if [ "$memory_only" = 0 ]; then
        LUMORA_BENCH_RUN_DIR="$run" "$build_dir/bench/lumora_bench" \
            --benchmark_filter='^StartupStep' --benchmark_repetitions="$reps" \
            --benchmark_report_aggregates_only=true --benchmark_format=json \
            >"$results/startup-steps.json" 2>"$results/startup-steps.log"
    fi

    python3 - "$run" "$build_dir" "$address" "$memory_only" "$startup_runs" "$idle_runs" \
        "$idle_seconds" "$pairs" "$pair_runs" >"$results/e2e.json" <<'EOF'
import glob, json, os, re, shutil, socket, statistics, subprocess, sys, threading, time

run, build_dir, address = sys.argv[1:4]
memory_only, startup_runs, idle_runs, idle_seconds, pairs, pair_runs = map(int, sys.argv[4:])
env = dict(os.environ, QT_LOGGING_RULES="lumora.*=true", QT_QPA_PLATFORM="offscreen")
DONE = b"balloon: Fritzbox Infos"

def start():
    t0 = time.monotonic()
    p = subprocess.Popen(["./lumora"], cwd=run, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    seen = []
    for line in p.stderr:
        seen.append(line)
        if DONE in line:
            return p, (time.monotonic() - t0) * 1000.0
        if b"error:" in line or b"message:" in line:
            break
    p.kill()
    sys.exit("start-up did not reach the tray:\n" + b"".join(seen).decode(errors="replace"))

def stop(p):
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()

def cpu_ns(pid):
    total = 0
    for f in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            total += int(open(f).read().split()[0])
        except OSError:
            pass
    return total

def switches(pid):
    total = 0
    for f in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            for line in open(f):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total

def status_kb(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0

# The floor program: a bare Qt Widgets tray program connected to the same call monitor.
monitor_port = re.search(r"(?m)^port=(\d+)", open(os.path.join(run, "fritz_config.cfg")).read())[1]
def start_floor():
    p = subprocess.Popen([os.path.join(build_dir, "bench", "lumora_floor"), address, monitor_port],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in p.stderr:
        if b"floor: connected" in line:
            return p
    p.kill()
    sys.exit("the floor program did not connect")

out = {"idle_seconds": idle_seconds}
if not memory_only:
    startup = []
    for _ in range(startup_runs):
        p, ms = start()
        startup.append(ms)
        stop(p)

    # Process start with the Qt libraries and the offscreen platform, no window: the first part.
    qt_start = []
    for _ in range(startup_runs):
        t0 = time.monotonic()
        subprocess.run([os.path.join(build_dir, "bench", "lumora_bench"), "--benchmark_list_tests",
                        "--benchmark_filter=^$"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        qt_start.append((time.monotonic() - t0) * 1000.0)
    out.update(startup_ms=statistics.median(startup), startup_all=startup,
               qt_start_ms=statistics.median(qt_start))

# Idle: the program and the floor program side by side, both connected to the same simulator.
idle_cpu, idle_wakeups, idle_rss, idle_threads, floor_rss, rss_ratio = [], [], [], [], [], []
for _ in range(idle_runs):
    p, _ms = start()
    floor = start_floor()
    time.sleep(1.0)  # the last balloon's own work settles
    c0, s0 = cpu_ns(p.pid), switches(p.pid)
    time.sleep(idle_seconds)
    idle_cpu.append((cpu_ns(p.pid) - c0) / 1e6)
    idle_wakeups.append(switches(p.pid) - s0)
    idle_rss.append(status_kb(p.pid, "VmRSS") / 1024.0)
    floor_rss.append(status_kb(floor.pid, "VmRSS") / 1024.0)
    rss_ratio.append(idle_rss[-1] / floor_rss[-1])
    idle_threads.append(len(glob.glob(f"/proc/{p.pid}/task/*")))
    stop(p)
    stop(floor)
out.update(idle_cpu_ms=statistics.median(idle_cpu), idle_cpu_all=idle_cpu,
           idle_wakeups=statistics.median(idle_wakeups),
           idle_rss_mb=statistics.median(idle_rss), idle_rss_all=idle_rss,
           floor_rss_mb=statistics.median(floor_rss), floor_rss_all=floor_rss,
           rss_ratio=statistics.median(rss_ratio), rss_ratio_all=rss_ratio,
           idle_threads=statistics.median(idle_threads))

# Event log growth: the program in a copy of the run folder whose call monitor is this script,
# fed RING+DISCONNECT pairs one call at a time (the next pair after the last one's balloon);
# every RING goes the whole way, caller rating over HTTPS and call log included. Resident memory
# after the start-up and after the last pair; the entries' own text from the diagnostics, two
# bytes a character as the log keeps it, a line end counted once.
def pairs_run():
    calls = run + "-calls"
    shutil.rmtree(calls, ignore_errors=True)
    shutil.copytree(run, calls, symlinks=True, ignore=shutil.ignore_patterns("tmp"))
    os.mkdir(os.path.join(calls, "tmp"), 0o700)
    cfg = os.path.join(calls, "fritz_config.cfg")
    text = open(cfg).read()
    open(cfg, "w").write(re.sub(r"(?m)^port=\d+", "port=1013", text))
    with socket.create_server((address, 1013)) as server:
        p = subprocess.Popen(["./lumora"], cwd=calls, env=dict(env, TMPDIR=calls + "/tmp"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            server.settimeout(30)
            router, _ = server.accept()
            started, ended, entries = threading.Event(), threading.Semaphore(0), []
            def read():
                for line in p.stderr:
                    if DONE in line:
                        started.set()
                    elif line.startswith(b"lumora.ui: memo: ") and started.is_set():
                        shown = line[17:].rstrip(b"\n").decode().replace("\\r\\n", "\n")
                        entries.append(len(shown.encode("utf-16-le")))
                    elif line.startswith(b"lumora.ui: balloon: Ende |"):
                        ended.release()
            threading.Thread(target=read, daemon=True).start()
            if not started.wait(60):
                sys.exit("memory run: start-up did not reach the tray")
            numbers = ["01711234567", "030123456", "01761234567"] + [f"0301{i:07d}" for i in range(7)]
            def pair(i):
                router.sendall((f"14.12.26 14:00:01;RING;{i % 10};{numbers[i % 10]};888888;SIP0;\r\n"
                                f"14.12.26 14:00:09;DISCONNECT;{i % 10};{i % 400};\r\n").encode())
                if not ended.acquire(timeout=60):
                    sys.exit(f"memory run: pair {i + 1} was not handled")
            # One call first: it maps again the HTTP and TLS code that start-up gave up (once,
            # not per call), so the growth below is what the calls themselves keep.
            pair(pairs)
            time.sleep(1.0)
            before = status_kb(p.pid, "VmRSS")
            del entries[:]
            for i in range(pairs):
                pair(i)
            time.sleep(1.0)
            after = status_kb(p.pid, "VmRSS")
            router.close()
        finally:
            p.kill()
            p.wait()
    shutil.rmtree(calls, ignore_errors=True)
    return (after - before) * 1024.0 / pairs, sum(entries) / pairs, (after - before) / 1024.0

growth, text, total = zip(*(pairs_run() for _ in range(pair_runs)))
out.update(pairs=pairs, pair_growth_b=statistics.median(growth), pair_growth_all=growth,
           pair_text_b=statistics.median(text), pair_total_mb=statistics.median(total))
json.dump(out, sys.stdout)
EOF
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}

case "$stage" in
net)
    ip link set lo up
    end_to_end
    exit 0
    ;;
outer) ;;
*) echo "bench.sh: unknown stage $stage" >&2; exit 2 ;;
esac

cd "$root"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=OFF >/dev/null
targets=(lumora lumora-routersim lumora_floor)
if [ "$memory_only" = 0 ]; then targets+=(lumora_bench); fi
cmake --build "$build_dir" --target "${targets[@]}"
rm -rf "$results"
mkdir -p "$results"

if [ "$memory_only" = 0 ]; then
    echo "== lumora_bench, $reps repetitions (about two minutes)"
    "$build_dir/bench/lumora_bench" --benchmark_repetitions="$reps" \
        --benchmark_report_aggregates_only=true --benchmark_format=json \
        >"$results/bench.json" 2>"$results/bench.log"
fi

if [ "$skip_e2e" = 0 ]; then
    echo "== start-up, idle and memory against lumora-routersim on $address (about $((idle_runs * (idle_seconds + 2) / 60 + pair_runs * pairs / 5000 + 1)) minutes)"
    args=(--build-dir "$build_dir" --repetitions "$reps" --startup-runs "$startup_runs"
        --idle-runs "$idle_runs" --idle-seconds "$idle_seconds" --pairs "$pairs"
        --pair-runs "$pair_runs" --address "$address")
    if [ "$memory_only" = 1 ]; then args+=(--memory-only); fi
    if [ "$(id -u)" -eq 0 ]; then
        end_to_end
    elif unshare -rn true 2>/dev/null; then
        unshare -rn bash "$root/scripts/bench.sh" "${args[@]}" --stage net
    else
        echo "(no root and no user namespaces: start-up and idle figures skipped)" >&2
        skip_e2e=1
    fi
fi

python3 - "$results" "$skip_e2e" "$memory_only" <<'EOF' | tee "$build_dir/bench-results.md"
import json, os, platform, subprocess, sys

results, skip_e2e, memory_only = sys.argv[1], sys.argv[2] == "1", sys.argv[3] == "1"

def medians(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = b
    return out

def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale

def fmt_ms(v):
    if v < 0.1:
        return f"{v * 1000:.2f} µs"
    return f"{v:.3f} ms" if v < 1 else f"{v:.1f} ms"

rows = []
B = "build-bench/bench/lumora_bench --benchmark_repetitions=5 --benchmark_filter="

if not memory_only:
    bench = medians(os.path.join(results, "bench.json"))

    for arg, name in (("0", "address reply, 249 B"), ("1", "mixed 1 MB"), ("20", "mixed 20 MB")):
        td, nl, qt = (bench[f"{k}/{arg}"] for k in ("TdJSONRead", "NlohmannRead", "QtJsonRead"))
        rows.append((f"TdJSON read, {name}", fmt_ms(ms(td)),
                     f"nlohmann/TdJSON {ms(nl) / ms(td):.2f}, Qt/TdJSON {ms(qt) / ms(td):.2f}",
                     ">= 1.0 both",
                     "pass" if ms(nl) >= ms(td) and ms(qt) >= ms(td) else "MISSED",
                     f"peak heap TdJSON {td['peak_heap_bytes'] / 1e6:.2f} MB, nlohmann "
                     f"{nl['peak_heap_bytes'] / 1e6:.2f} MB, Qt {qt['peak_heap_bytes'] / 1e6:.2f} MB; "
                     f"page faults per document {td['page_faults']:.0f}, {nl['page_faults']:.0f}, "
                     f"{qt['page_faults']:.0f}",
                     B + f"'Read/{arg}$'"))

    floor = ms(bench["PhoneBookReadFileFloor"])
    for key, name in (("PhoneBookLookupLast", "last entry"), ("PhoneBookLookupMissing", "missing number")):
        v = ms(bench[key])
        rows.append((f"Phone book 10,000 entries, {name}", fmt_ms(v), f"{v / floor:.2f} x reading the file ({fmt_ms(floor)})",
                     "<= 5 x", "pass" if v / floor <= 5 else "MISSED", "", B + "PhoneBook"))

    t = bench["CallLinesThroughput/iterations:1/manual_time"]
    rows.append(("RING lines over a local socket (5,000, 1,000-entry book, call log)",
                 f"{t['lines_per_s']:.0f} lines/s", f"lost {t['lost']:.0f}", ">= 5,000/s, none lost",
                 "pass" if t["lines_per_s"] >= 5000 and t["lost"] == 0 else "MISSED", "", B + "CallLines"))
    for arg, name, limit in (("0", "no rating", 2.0), ("1", "rating over local HTTPS", 30.0)):
        l = bench[f"RingToBalloonLatency/{arg}/iterations:1/manual_time"]
        rows.append((f"RING write to balloon, {name}", fmt_ms(l["median_ms"]), f"p90 {fmt_ms(l['p90_ms'])}",
                     f"< {limit:g} ms", "pass" if l["median_ms"] < limit else "MISSED", "median of 200 lines per run",
                     B + f"'RingToBalloonLatency/{arg}'"))

    worst = max(bench[f"HttpAtLimit{k}/length:{n}"]["limit_ratio"] for k in ("Text", "Bytes", "TuHTTP") for n in "01")
    parts = ", ".join(f"{k} {bench[f'HttpAtLimit{k}/length:1']['peak_heap_bytes'] / 2**20:.2f} MiB"
                      for k in ("Text", "Bytes", "TuHTTP"))
    rows.append(("HTTP reply at the 1 MiB limit: peak heap of one request", f"{worst:.2f} x the limit",
                 parts, "< 3 x", "pass" if worst < 3 else "MISSED",
                 "ASCII without charset; with and without Content-Length", B + "HttpAtLimit"))

if not skip_e2e:
    e = json.load(open(os.path.join(results, "e2e.json")))
    if not memory_only:
        steps = medians(os.path.join(results, "startup-steps.json"))
        parts = {k.split("/")[1]: ms(v) for k, v in steps.items()}
        total = sum(parts.values()) + e["qt_start_ms"]
        detail = ", ".join(f"{k} {v:.1f}" for k, v in parts.items())
        rows.append(("Start-up to the tray against the simulator", fmt_ms(e["startup_ms"]),
                     f"sum of parts alone {total:.1f} ms (process and Qt {e['qt_start_ms']:.1f}, {detail})",
                     "< 500 ms", "pass" if e["startup_ms"] < 500 else "MISSED", "",
                     "scripts/bench.sh"))
    rows.append((f"Idle in the tray, {e['idle_seconds']} s", f"{e['idle_cpu_ms']:.2f} ms CPU",
                 f"{e['idle_wakeups']:.0f} context switches, {e['idle_threads']:.0f} threads",
                 "< 20 ms CPU", "pass" if e["idle_cpu_ms"] < 20 else "MISSED", "", "scripts/bench.sh"))
    rows.append(("Resident memory, idle in the tray", f"{e['idle_rss_mb']:.1f} MB",
                 f"floor program {e['floor_rss_mb']:.1f} MB, ratio {e['rss_ratio']:.2f} "
                 f"(runs {', '.join(f'{r:.2f}' for r in e['rss_ratio_all'])})",
                 "<= 1.2 x floor", "pass" if e["rss_ratio"] <= 1.2 else "MISSED",
                 "offscreen platform, side by side", "scripts/bench.sh --memory-only"))
    g, t = e["pair_growth_b"], e["pair_text_b"]
    rows.append((f"Resident memory growth over {e['pairs']:,} RING+DISCONNECT pairs",
                 f"{g:.0f} B per pair", f"the entries' own text {t:.0f} B per pair ({g / t:.1f} x); "
                 f"{e['pair_total_mb']:.1f} MB in all (runs {', '.join(f'{v:.0f}' for v in e['pair_growth_all'])} B)",
                 "<= 1,024 B per pair", "pass" if g <= 1024 else "MISSED",
                 "one call at a time, rating over local HTTPS", "scripts/bench.sh --memory-only"))

cpu = "?"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
print(f"Machine: {cpu}, {os.cpu_count()} cores, {mem:.0f} GiB, Linux {platform.release()}, "
      f"load average {os.getloadavg()[0]:.1f} at the end")
print()
print("| Figure | Median | Beside it | Target | Result | Note | Command |")
print("|---|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r[:6]) + f" | `{r[6]}` |")
EOF
