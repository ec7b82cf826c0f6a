#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage and checks it as Debian does.
#
#   scripts/package.sh [--output DIR] [--no-tests] [--no-check]
#
#   --output DIR  where the packages (lumora and its debug symbols, lumora-dbgsym), the
#                 .buildinfo and the .changes go (default build-deb in the source tree)
#   --no-tests    build without running the tests (DEB_BUILD_OPTIONS=nocheck)
#   --no-check    skip lintian, desktop-file-validate and appstreamcli
#
# The package is built from debian/ (debhelper, the CMake build with Debian's flags) in a copy of
# the source tree as git sees it: the tracked files and the new ones git does not ignore, with
# their changes, but no build folder. `dpkg-buildpackage -us -uc -b` runs there, unsigned; a
# DEB_BUILD_OPTIONS of your own is passed on. Without --no-check the .changes must pass lintian
# without an error or a warning, and the desktop entries and AppStream metainfo must validate.
# Prints the package's path, size and Depends at the end. Needs the tools of scripts/setup.sh;
# no root rights.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-deb"
tests=1
check=1
while [ $# -gt 0 ]; do
    case "$1" in
    --output) [ $# -ge 2 ] || { echo "package.sh: --output needs a folder" >&2; exit 2; }; out=$2; shift 2 ;;
    --no-tests) tests=0; shift ;;
    --no-check) check=0; shift ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*"; }
die() { printf 'package.sh: %s\n' "$*" >&2; exit 1; }

for tool in dpkg-buildpackage dpkg-parsechangelog dh; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh first"
done
if [ "$check" = 1 ]; then
    for tool in lintian desktop-file-validate appstreamcli; do
        command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh first (or use --no-check)"
    done
fi
out=$(realpath -m -- "$out")

# One version everywhere: the project's, the changelog's latest entry and the metainfo's latest
# release.
project_version=$(sed -n 's/^project(lumora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/packaging/lumora.metainfo.xml" | head -n 1)
[ "${version%-*}" = "$project_version" ] ||
    die "debian/changelog is at $version, the project at $project_version"
[ "$metainfo_version" = "$project_version" ] ||
    die "packaging/lumora.metainfo.xml names release $metainfo_version, the project is at $project_version"

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# dpkg-buildpackage writes its results beside the source folder: both in the scratch folder.
src="$work/lumora-$project_version"
mkdir -p -- "$src"
say "Copying the source tree"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
        tar --null --no-recursion -T - -cf -) | tar -C "$src" -xf -
else
    tar -C "$root" --exclude='./build*' --exclude='./obj-*' --exclude='./debian/lumora' \
        --exclude='./debian/.debhelper' --exclude='./debian/tmp' -cf - . | tar -C "$src" -xf -
fi

options=${DEB_BUILD_OPTIONS:-}
case " $options " in *" parallel="*) ;; *) options+=" parallel=$(nproc)" ;; esac
[ "$tests" = 1 ] || options+=" nocheck"
options=${options# }
say "Building with dpkg-buildpackage (DEB_BUILD_OPTIONS='$options'); its output: $out/build.log"
mkdir -p -- "$out"
if ! (cd "$src" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    die "dpkg-buildpackage failed (the whole output is in $out/build.log)"
fi

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes="$out/lumora_${version}_$arch.changes"
deb="$out/lumora_${version}_$arch.deb"
# The files the .changes lists, and the .changes itself.
files=("$work/lumora_${version}_$arch.changes")
while read -r _ _ _ _ name; do
    files+=("$work/$name")
done < <(sed -n '/^Files:/,/^[^ ]/{/^ /p}' "${files[0]}")
cp -- "${files[@]}" "$out/"

if [ "$check" = 1 ]; then
    say "Checking with lintian"
    lintian --fail-on error,warning -- "$changes" || die "lintian found errors or warnings (above)"
    say "Checking the desktop entries and the AppStream metainfo"
    tree="$work/tree"
    dpkg-deb -x "$deb" "$tree"
    desktop-file-validate "$tree/usr/share/applications/lumora.desktop" \
        "$tree/usr/share/lumora/lumora-autostart.desktop" || die "a desktop entry is not valid"
    appstreamcli validate --no-net --explain "$tree"/usr/share/metainfo/*.metainfo.xml ||
        die "the AppStream metainfo is not valid"
fi

say "Package: $deb"
say "Size: $(stat -c %s -- "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
say "Depends: $(dpkg-deb -f "$deb" Depends)"
