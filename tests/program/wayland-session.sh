#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program in a Wayland session, under a headless weston: where the session offers an X server
# (Xwayland), the program runs on it, its windows X windows; where it offers none, the program runs
# on Wayland, and so it does where the X server that DISPLAY names takes a connection and never
# answers it. In each, the program started as a user starts it shows its main window and ends, as
# its end runs, by the end signal; and the windows, driven by Qt's own events (a headless compositor has no
# seat to take input from), count, save, load and end. Takes the program and the windows' test;
# runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1") windowtest=$(realpath "$2")
for tool in weston Xwayland; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian's weston and xwayland packages)"; exit 77; }
done
source "$here/../../tools/xsession.sh"
require_locale
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[ -e "$qt_plugins/platforms/libqwayland-generic.so" ] ||
    { echo "SKIP: Qt's Wayland platform is not installed (Debian's qt6-wayland package)"; exit 77; }

weston_pid= quilmet_pid= silent_pid=
open_workspace quilmet_pid weston_pid silent_pid

# Starts an X server that takes connections and never answers them, on a display number that no
# server of the machine has, and points DISPLAY at it; it removes its socket when it ends.
start_silent_x_server() {
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    mkdir -p -m 1777 /tmp/.X11-unix
    python3 -c '
import os, signal, socket, sys
path = sys.argv[1]
listener = socket.socket(socket.AF_UNIX)
listener.bind(path)
signal.signal(signal.SIGTERM, lambda *_: (os.unlink(path), sys.exit(0)))
listener.listen(8)
held = []
while True:
    held.append(listener.accept()[0])
' "/tmp/.X11-unix/X$display" &
    silent_pid=$!
    until [ -S "/tmp/.X11-unix/X$display" ]; do
        kill -0 "$silent_pid" 2>/dev/null || fail "the silent X server did not start"
        sleep 0.1
    done
    export DISPLAY=:$display
}

# The request that titles the main window, in Wayland's client log.
main_title='xdg_toplevel@[0-9]*\.set_title("Quilmet（Quilmet）ver3\.00")'

# Prints the Qt platform plugins that a process has loaded: xcb, wayland.
loaded_platforms() {
    grep -o 'platforms/libq[a-z-]*\.so' "/proc/$1/maps" 2>/dev/null | sort -u |
        sed 's|platforms/libq\([a-z]*\).*|\1|' | tr '\n' ' '
}

for session in xwayland wayland silent-x; do
    expected=wayland
    [ $session = xwayland ] && expected=xcb
    start_weston "$work" "$( [ $session = xwayland ] && echo xwayland)" || fail "no weston ($session)"
    [ $session = silent-x ] && start_silent_x_server
    export XDG_STATE_HOME=$work/state-$session
    mkdir -p "$work/files-$session"

    # Wayland's client log names the windows the program makes there.
    (cd "$work/files-$session" && WAYLAND_DEBUG=client exec "$quilmet") >"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    for _ in $(seq 200); do
        [ -n "$(loaded_platforms "$quilmet_pid")" ] && break
        kill -0 "$quilmet_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ "$(loaded_platforms "$quilmet_pid")" = "$expected " ] ||
        fail "($session) the program runs on '$(loaded_platforms "$quilmet_pid")', not $expected"
    if [ $session = xwayland ]; then
        # Its main window is an X window of the session's X server.
        wait_main_window 20 || fail "($session) no main window on the X server $DISPLAY"
    else
        # Its main window is a Wayland top-level of its caption.
        for _ in $(seq 200); do
            grep -q "$main_title" "$work/quilmet.log" && break
            sleep 0.1
        done
        grep -q "$main_title" "$work/quilmet.log" || fail "($session) no Wayland window of the main window's caption"
    fi
    kill -TERM "$quilmet_pid"
    status=0
    wait "$quilmet_pid" || status=$?
    quilmet_pid=
    [ "$status" -eq 143 ] || fail "($session) the end signal ended the program with $status"

    # The windows' work, on the platform chosen as the program chooses it. A seat-less compositor
    # leaves Qt's Wayland input method without a seat to ask, which it doesn't check: the keys go
    # through the compose input method instead, as they would on an X server.
    QUILMET_EXPECTED_PLATFORM=$expected QT_IM_MODULE=compose "$windowtest" >"$work/windowtest.log" 2>&1 ||
        fail "($session) the windows' test failed: $(cat "$work/windowtest.log")"

    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=
    if [ -n "$silent_pid" ]; then
        kill "$silent_pid"
        wait "$silent_pid" || true
        silent_pid=
    fi
    echo "passed on $session ($expected)"
done
echo "Wayland session test passed"
