#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test executable of the Windows build under Wine, on a private X server for its windows.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
source "$here/wine.sh"
source "$here/../../tools/xsession.sh"
require_windows_build "$1"
# As root, the test runs in a mount namespace of its own, where a drive letter names a tmpfs of 64 kB:
# a disk that a test can fill without touching any other.
if [ -z "${QUILMET_SMALL_DRIVE_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
    unshare -m true 2>/dev/null; then
    export QUILMET_SMALL_DRIVE_NAMESPACE=1
    exec unshare -m --propagation private bash "$0" "$@"
fi
exe=$1
shift

work=$(mktemp -d)
xvfb_pid=
no_medium=
small_drive=
cleanup() {
    end_wine
    [ -n "$no_medium" ] && rm -f "$no_medium"
    if [ -n "$small_drive" ]; then
        rm -f "$small_drive"
        umount "$work/small" || true
    fi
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
    ln -sfn "$work/no-medium" "$no_medium"
fi
# A Wine server started outside this namespace would see no small drive: the test's own starts here.
if [ -n "${QUILMET_SMALL_DRIVE_NAMESPACE:-}" ] && [ ! -e "$WINEPREFIX/dosdevices/s:" ] &&
    mkdir "$work/small" && mount -t tmpfs -o size=64k tmpfs "$work/small"; then
    end_wine
    small_drive="$WINEPREFIX/dosdevices/s:"
    ln -sfn "$work/small" "$small_drive"
    export QUILMET_SMALL_DRIVE='S:'
fi
# Qt Test's log to the console is lost under Wine; a log file beside it is not. Wine sees the work
# directory on drive Z:.
status=0
wine "$exe" -o "Z:${work//\//\\}\\log.txt,txt" "$@" || status=$?
cat "$work/log.txt" 2>/dev/null || echo "no log: the test did not start"
exit "$status"
