#!/usr/bin/env bash
# Builds the Debian package lumora_<version>_<arch>.deb from a release build.
#
#   scripts/package.sh [--build-dir DIR] [--output DIR] [--binary PATH] [--version V] [--no-check]
#
#   --build-dir DIR  the build to package (default build-release in the source tree). An existing
#                    build folder is reused as it is configured; a missing one is configured as a
#                    release build without tests. The program is built when out of date.
#   --output DIR     where the .deb goes (default: the build folder)
#   --binary PATH    package this executable instead of the build's (it is stripped)
#   --version V      the package version instead of the changelog's latest one
#   --no-check       skip lintian, desktop-file-validate and appstreamcli
#
# The files come from the CMake install rules (cmake --install --component lumora); the
# package's own ones from packaging/debian: control (its Depends filled in by dpkg-shlibdeps),
# changelog and copyright. Without --no-check the package must pass lintian without an error or
# a warning, and its desktop entries and AppStream metainfo must validate. Prints the package's
# path, size and Depends at the end. Needs the tools of scripts/setup.sh; no root rights.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-release"
out=""
binary=""
version=""
check=1
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) [ $# -ge 2 ] || { echo "package.sh: --build-dir needs a folder" >&2; exit 2; }; build_dir=$2; shift 2 ;;
    --output) [ $# -ge 2 ] || { echo "package.sh: --output needs a folder" >&2; exit 2; }; out=$2; shift 2 ;;
    --binary) [ $# -ge 2 ] || { echo "package.sh: --binary needs a file" >&2; exit 2; }; binary=$2; shift 2 ;;
    --version) [ $# -ge 2 ] || { echo "package.sh: --version needs a version" >&2; exit 2; }; version=$2; shift 2 ;;
    --no-check) check=0; shift ;;
    -h | --help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

say() { printf '%s\n' "$*"; }
die() { printf 'package.sh: %s\n' "$*" >&2; exit 1; }

for tool in cmake dpkg-deb dpkg-shlibdeps dpkg-gencontrol dpkg-parsechangelog; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh first"
done
if [ "$check" = 1 ]; then
    for tool in lintian desktop-file-validate appstreamcli; do
        command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh first (or use --no-check)"
    done
fi
build_dir=$(realpath -m -- "$build_dir")
out=$(realpath -m -- "${out:-$build_dir}")
if [ -n "$binary" ]; then
    binary=$(realpath -- "$binary")
    [ -f "$binary" ] && [ -x "$binary" ] || die "$binary is no executable file"
fi
debian="$root/packaging/debian"

# One version everywhere: the project's, the changelog's latest entry and the metainfo's latest
# release.
project_version=$(sed -n 's/^project(lumora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$debian/changelog" -SVersion)
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/packaging/lumora.metainfo.xml" | head -n 1)
[ "${changelog_version%-*}" = "$project_version" ] ||
    die "packaging/debian/changelog is at $changelog_version, the project at $project_version"
[ "$metainfo_version" = "$project_version" ] ||
    die "packaging/lumora.metainfo.xml names release $metainfo_version, the project is at $project_version"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    say "Configuring a release build in $build_dir"
    generator=()
    if command -v ninja >/dev/null; then generator=(-G Ninja); fi
    cmake -S "$root" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF >/dev/null
fi
# Only an optimised build without sanitizers goes to users.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
case "$(cache_value CMAKE_BUILD_TYPE)" in
Release | RelWithDebInfo | MinSizeRel) ;;
*) die "$build_dir is a $(cache_value CMAKE_BUILD_TYPE) build; package a release build" ;;
esac
case "$(cache_value LUMORA_SANITIZE)" in
ON | on | TRUE | true | 1 | YES | yes) die "$build_dir is a sanitizer build; package a release build" ;;
esac
say "Building the program in $build_dir"
cmake --build "$build_dir" --target lumora >/dev/null

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# Laid out as a Debian source tree, where dpkg-shlibdeps and dpkg-gencontrol expect things.
stage="$work/src/debian/lumora"
mkdir -p "$stage/DEBIAN"
cp -- "$debian/control" "$debian/changelog" "$work/src/debian/"

say "Staging the package's files"
DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr --component lumora --strip >/dev/null
program="$stage/usr/libexec/lumora/lumora"
[ -z "$binary" ] || install -m 755 -- "$binary" "$program"
# As Debian strips: no symbols, no compiler notes.
strip --strip-unneeded --remove-section=.comment -- "$program"
[ ! -e "$stage/usr/bin/lumora-routersim" ] || die "the router simulator is no part of the package"
doc="$stage/usr/share/doc/lumora"
install -d -m 755 -- "$doc"
install -m 644 -- "$debian/copyright" "$doc/copyright"
gzip -9n <"$debian/changelog" >"$doc/changelog.Debian.gz"
gzip -9n -- "$stage/usr/share/man/man1/lumora.1"
if [ -f "$debian/lintian-overrides" ]; then
    install -D -m 644 -- "$debian/lintian-overrides" "$stage/usr/share/lintian/overrides/lumora"
fi
# The modes a package wants, whatever the umask was.
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -perm /111 -exec chmod 755 {} +
find "$stage" -type f ! -perm /111 -exec chmod 644 {} +

# The control file: Depends from the libraries the program links, Installed-Size from the tree.
(
    cd "$work/src"
    dpkg-shlibdeps -Tdebian/lumora.substvars "$program"
    gencontrol=(-plumora -P"$stage" -Tdebian/lumora.substvars)
    [ -z "$version" ] || gencontrol+=(-v"$version")
    dpkg-gencontrol "${gencontrol[@]}"
)
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 -- "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

# Every file dated as the changelog's latest entry: the same sources give the same package.
SOURCE_DATE_EPOCH=$(date -d "$(dpkg-parsechangelog -l "$debian/changelog" -SDate)" +%s)
export SOURCE_DATE_EPOCH
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

package_version=$(sed -n 's/^Version: //p' "$stage/DEBIAN/control")
arch=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")
mkdir -p -- "$out"
deb="$out/lumora_${package_version}_$arch.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

if [ "$check" = 1 ]; then
    say "Checking with lintian"
    lintian --fail-on error,warning -- "$deb" || die "lintian found errors or warnings (above)"
    say "Checking the desktop entries and the AppStream metainfo"
    desktop-file-validate "$stage/usr/share/applications/lumora.desktop" \
        "$stage/usr/share/lumora/lumora-autostart.desktop" || die "a desktop entry is not valid"
    appstreamcli validate --no-net --explain "$stage"/usr/share/metainfo/*.metainfo.xml ||
        die "the AppStream metainfo is not valid"
fi

say "Package: $deb"
say "Size: $(stat -c %s -- "$deb") bytes, installed $(sed -n 's/^Installed-Size: //p' "$stage/DEBIAN/control") KiB"
say "Depends: $(sed -n 's/^Depends: //p' "$stage/DEBIAN/control")"
