#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each one for a bounded time on its seed corpus (fuzz/corpus/<target>/).
#
#   scripts/fuzz.sh [--seconds N] [--build-dir DIR] [TARGET...]
#
# TARGET is one of: tdjson callmonitor_lines tag_bytesize delimited_uptime ini xml router_lists
# (default all).
# Runs one target at a time. New inputs go to DIR/corpus/<target> (the seeds stay untouched);
# a crash leaves DIR/artifacts/<target>/crash-* and makes the script fail. The executions and
# the coverage of each run are printed at the end. The XML target takes inputs up to 1 MiB, the
# largest reply the program reads, so that deep nesting is within its reach; the others keep
# libFuzzer's default length.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=30
build_dir="$root/build-fuzz"
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
case "$seconds" in '' | *[!0-9]*) echo "fuzz.sh: --seconds needs a number" >&2; exit 2 ;; esac
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
all=(tdjson callmonitor_lines tag_bytesize delimited_uptime ini xml router_lists)
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLUMORA_SANITIZE=ON -DLUMORA_FUZZ=ON -DLUMORA_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target $(printf 'fuzz_%s ' "${targets[@]}")

export QT_QPA_PLATFORM=offscreen
# Leaks are faults too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
summary=()
status=0
for t in "${targets[@]}"; do
    corpus="$build_dir/corpus/$t"
    artifacts="$build_dir/artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    log="$build_dir/fuzz-$t.log"
    echo "== fuzz_$t for ${seconds}s"
    length=()
    # Without len_control, inputs may grow to the full length at once, not step by step.
    case "$t" in xml) length=(-max_len=1048576 -len_control=0) ;; esac
    # rss_limit: the Qt application and the window stay for the whole run.
    if "$build_dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        "${length[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
        tail -n 40 "$log" >&2
    fi
    execs=$(awk '/stat::number_of_executed_units/ { print $NF }' "$log" | tail -n 1)
    rate=$(awk '/stat::average_exec_per_sec/ { print $NF }' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    summary+=("$(printf '%-20s %-7s %12s execs %8s/s  cov %s' "$t" "$result" "${execs:-?}" "${rate:-?}" "${cov:-?}")")
done
echo
echo "== fuzz summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit "$status"
