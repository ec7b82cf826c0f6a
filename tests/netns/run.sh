#!/bin/sh
# Runs the tests that need a network of their own (packets dropped by nftables, the loopback
# taken down, a host name that starts to resolve later) in private network and mount namespaces:
# nothing they do touches the machine's own network or files.
#
#   tests/netns/run.sh path/to/lumora_tests
#
# Exit code 77 (skipped) where the namespaces or nft are not to be had.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -eu
tests=$1
if [ "${LUMORA_PRIVATE_NETWORK:-}" != 1 ]; then
    if ! unshare -rnm true 2>/dev/null; then
        echo "netns: needs private user, network and mount namespaces (unshare -rnm)"
        exit 77
    fi
    if ! command -v nft >/dev/null 2>&1; then
        echo "netns: needs nft (nftables)"
        exit 77
    fi
    LUMORA_PRIVATE_NETWORK=1 exec unshare -rnm sh "$0" "$@"
fi
ip link set lo up
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# A hosts file the tests may change, and no name server: an unknown name fails at once.
cp /etc/hosts "$folder/hosts"
: >"$folder/resolv.conf"
mount --bind "$folder/hosts" /etc/hosts
mount --bind "$folder/resolv.conf" /etc/resolv.conf
"$tests" --gtest_filter='PrivateNetwork*'
