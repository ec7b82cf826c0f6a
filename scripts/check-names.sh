#!/usr/bin/env bash
# Checks that every name follows docs/conventions.md: clang-tidy's naming check (.clang-tidy) over
# every translation unit of the program, the tests, the benchmarks, the fuzz targets and the
# simulator. Needs a configured and built tree (its compile_commands.json and Qt's generated
# headers): by default build/, as scripts/test.sh leaves it. The fuzz targets are built by clang
# in a tree of their own: build-fuzz/, when scripts/fuzz.sh has made it.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fuzz_build=${2:-build-fuzz}
command -v run-clang-tidy >/dev/null || bash scripts/setup.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
    "$PWD/(app|callmonitor|status|support|platform|tests|tools|bench)/" >"$log" 2>&1 || status=$?
if [[ -f $fuzz_build/compile_commands.json ]]; then
    run-clang-tidy -p "$fuzz_build" -quiet -j "$(nproc)" "$PWD/fuzz/" >>"$log" 2>&1 || status=$?
fi
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E 'warning:|error:' | sort -u || true)
if [[ -n $findings || $status -ne 0 ]]; then
    printf '%s\n' "$findings"
    echo "check-names: names that break docs/conventions.md (or files clang-tidy cannot read)." >&2
    echo "A new GoogleTest fixture is named like its suite: add it to the fixtures in .clang-tidy." >&2
    exit 1
fi
echo "check-names: every name follows docs/conventions.md"
