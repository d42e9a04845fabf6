#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts quilmet under Xvfb on a session bus of its own, with the accessibility bus that a screen
# reader listens on, and reads and drives its windows through that bus (screenreader.py). Takes the
# program; runs in C.UTF-8, or in the locale QUILMET_LOCALE names. A real reader's voice is not heard
# here: what it would be given to say is.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
if [ -z "${QUILMET_ON_OWN_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed (Debian's dbus package)"; exit 77; }
    [ -x /usr/libexec/at-spi-bus-launcher ] ||
        { echo "SKIP: the accessibility bus is not installed (Debian's at-spi2-core package)"; exit 77; }
    /usr/bin/python3 -c 'import dbus' 2>/dev/null ||
        { echo "SKIP: Python's D-Bus binding is not installed (Debian's python3-dbus package)"; exit 77; }
    # The session bus and the accessibility bus it starts end with this script; the accessibility
    # bus keeps its socket in the runtime folder, the run's own.
    work=$(mktemp -d -t quilmet-reader.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    mkdir -m 700 "$work/runtime"
    status=0
    QUILMET_ON_OWN_BUS=$work XDG_RUNTIME_DIR=$work/runtime dbus-run-session -- bash "$0" "$@" \
        2> >(grep -v '^dbus-daemon\|^SpiRegistry' >&2) || status=$?
    exit $status
fi

source "$here/../../tools/xsession.sh"
require_locale
work=$QUILMET_ON_OWN_BUS
xvfb_pid= quilmet_pid=
cleanup() {
    [ -n "$quilmet_pid" ] && kill "$quilmet_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb "$work" || fail "Xvfb did not start"
# The accessibility bus and its registry run before the program starts, as a desktop's do: Qt asks
# for the bus once, as it starts.
/usr/bin/python3 -c '
import dbus
address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
registry = dbus.bus.BusConnection(address).get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
registry.GetChildren(dbus_interface="org.a11y.atspi.Accessible")' || fail "the accessibility bus did not start"

mkdir -p "$work/cards"
# Qt serves the bus where a desktop's settings turned accessibility on; this session has none.
(cd "$work/cards" && XDG_STATE_HOME="$work/state" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$quilmet") >"$work/quilmet.log" 2>&1 &
quilmet_pid=$!
wait_main_window 30 || { cat "$work/quilmet.log" >&2; fail "no main window"; }
/usr/bin/python3 "$here/screenreader.py" "$work/cards" || { cat "$work/quilmet.log" >&2; exit 1; }
