#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test executable of the Windows build under Wine, on a private X server for its windows.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
source "$here/wine.sh"
source "$here/../../tools/xsession.sh"
exe=$1
shift
require_windows_build "$exe"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    end_wine
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

use_wine_prefix
start_xvfb "$work"
# Qt Test's log to the console is lost under Wine; a log file beside it is not. Wine sees the work
# directory on drive Z:.
status=0
wine "$exe" -o "Z:${work//\//\\}\\log.txt,txt" "$@" || status=$?
cat "$work/log.txt" 2>/dev/null || echo "no log: the test did not start"
exit "$status"
