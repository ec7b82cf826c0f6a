#!/usr/bin/env bash
# Builds the program and its whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (CMake option LUMORA_SANITIZE=ON) in a build folder of its own and runs every test there.
# Any sanitizer report, a leak included, fails the run.
#
#   scripts/sanitize.sh [--build-dir DIR] [-- extra ctest arguments]

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-asan"
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --) shift; break ;;
    -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "sanitize.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON
cmake --build "$build_dir"

export QT_QPA_PLATFORM=offscreen
# halt_on_error and a non-zero exit code make every report a failing test; leaks included.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Only leaks inside system libraries are suppressed (see the file); ours fail the test.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 600 "$@"
