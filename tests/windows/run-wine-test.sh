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
no_medium=
cleanup() {
    end_wine
    [ -n "$no_medium" ] && rm -f "$no_medium"
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

use_wine_prefix
start_xvfb "$work"
# While the test runs, drive Q: is mapped to a folder that does not exist: a drive without a medium,
# as a card reader without its card is.
if [ ! -e "$WINEPREFIX/dosdevices/q:" ]; then
    no_medium="$WINEPREFIX/dosdevices/q:"
    ln -s "$work/no-medium" "$no_medium"
fi
# Qt Test's log to the console is lost under Wine; a log file beside it is not. Wine sees the work
# directory on drive Z:.
status=0
wine "$exe" -o "Z:${work//\//\\}\\log.txt,txt" "$@" || status=$?
cat "$work/log.txt" 2>/dev/null || echo "no log: the test did not start"
exit "$status"
