#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The X tests' window search finds a window while other windows come and go all the time, each
# search meeting windows that vanish under it. Takes the tool that makes those windows.
set -euo pipefail
windowchurn=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/../../tools/xsession.sh"
work=$(mktemp -d)
xvfb_pid= churn_pid=
cleanup() {
    [ -n "$churn_pid" ] && kill "$churn_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
start_xvfb "$work" || fail "Xvfb did not start"
"$windowchurn" 'steady window' &
churn_pid=$!

steady=$(wait_window 'steady window' 20) || fail "the steady window was never found"
for i in $(seq 30); do
    found=$(wait_window 'steady window' 10) || fail "search $i did not find the steady window"
    [ "$found" = "$steady" ] || fail "search $i found window $found, not $steady"
done
kill -0 "$churn_pid" 2>/dev/null || fail "the window maker ended"
echo "window search test passed"
