#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program in a Wayland session, under a headless weston: where the session offers an X server
# (Xwayland), the program runs on it, its windows X windows; where it offers none, the program runs
# on Wayland, and so it does where the X server that DISPLAY names takes a connection and never
# answers it, after about the 2 s it waits for one. A platform the user chose (QT_QPA_PLATFORM:
# wayland, offscreen) is the one it runs on, X offered or not. In each, the program started as a
# user starts it shows its main window and ends, as its end runs, by the end signal; and the
# windows, driven by Qt's own events (a headless compositor has no seat to take input from), count,
# save, load and end. Takes the program and the windows' test;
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

# Starts an X server that takes connections and never answers them, and points DISPLAY at it. Its
# display number is the first that it can take as X servers take one: the lock file made only if
# there is none, then both of the display's sockets bound, the next number tried when any of them is
# taken, so that runs side by side never share one. It removes its lock and socket when it ends.
start_silent_x_server() {
    local chosen=$work/silent-display
    mkdir -p -m 1777 /tmp/.X11-unix
    python3 -c '
import os, select, signal, socket, sys, time
for display in range(90, 400):
    lock, path = "/tmp/.X%d-lock" % display, "/tmp/.X11-unix/X%d" % display
    try:
        fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
    except FileExistsError:
        continue
    os.write(fd, b"%10d\n" % os.getpid())
    os.close(fd)
    listeners = []
    try:
        for address in ("\0" + path, path):
            listeners.append(socket.socket(socket.AF_UNIX))
            listeners[-1].bind(address)
    except OSError:
        for listener in listeners:
            listener.close()
        os.unlink(lock)
        continue
    break
else:
    sys.exit("no free display number")
def end(*_):
    os.unlink(path)
    os.unlink(lock)
    sys.exit(0)
signal.signal(signal.SIGTERM, end)
for listener in listeners:
    listener.listen(8)
with open(sys.argv[1] + ".new", "w") as told:
    told.write("%d\n" % display)
os.rename(sys.argv[1] + ".new", sys.argv[1])
held = []
while True:
    for ready in select.select(listeners, [], [])[0]:
        held.append(ready.accept()[0])
        with open(sys.argv[2], "a") as accepts:
            accepts.write("%.3f\n" % time.time())
' "$chosen" "$work/silent-accepts" &
    silent_pid=$!
    until [ -s "$chosen" ]; do
        kill -0 "$silent_pid" 2>/dev/null || fail "the silent X server did not start"
        sleep 0.1
    done
    export DISPLAY=:$(cat "$chosen")
    rm -f "$chosen"
}

# The request that titles the main window, in Wayland's client log.
main_title='xdg_toplevel@[0-9]*\.set_title("Quilmet（Quilmet）ver3\.00")'

# Prints the Qt platform plugins that a process has loaded: xcb, wayland.
loaded_platforms() {
    grep -o 'platforms/libq[a-z-]*\.so' "/proc/$1/maps" 2>/dev/null | sort -u |
        sed 's|platforms/libq\([a-z]*\).*|\1|' | tr '\n' ' '
}

# Each session: what it offers (xwayland: an X server beside Wayland; silent-x: one that never
# answers), the platform the user chose in QT_QPA_PLATFORM, if any, and the one the program runs on.
sessions=(
    'xwayland  xwayland -         xcb'
    'wayland   -        -         wayland'
    'silent-x  silent   -         wayland'
    'chosen-wl xwayland wayland   wayland'
    'chosen-os xwayland offscreen offscreen'
)
for row in "${sessions[@]}"; do
    read -r session offers chosen expected <<<"$row"
    [ "$chosen" = - ] && chosen=
    start_weston "$work" "$( [ "$offers" = xwayland ] && echo xwayland)" || fail "no weston ($session)"
    [ "$offers" = silent ] && start_silent_x_server
    export XDG_STATE_HOME=$work/state-$session
    mkdir -p "$work/files-$session"

    # Wayland's client log names the windows the program makes there.
    (cd "$work/files-$session" && QT_QPA_PLATFORM=$chosen WAYLAND_DEBUG=client exec "$quilmet") \
        >"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    for _ in $(seq 400); do
        [ -n "$(loaded_platforms "$quilmet_pid")" ] && break
        kill -0 "$quilmet_pid" 2>/dev/null || break
        sleep 0.05
    done
    loaded_at=$(date +%s.%N)
    [ "$(loaded_platforms "$quilmet_pid")" = "$expected " ] ||
        fail "($session) the program runs on '$(loaded_platforms "$quilmet_pid")', not $expected: $(cat "$work/quilmet.log")"
    if [ "$offers" = silent ]; then
        # The X server's deadline holds the start, and nothing more does.
        waited=$(awk -v loaded="$loaded_at" 'NR == 1 {printf "%.2f", loaded - $1}' "$work/silent-accepts")
        echo "($session) Wayland taken ${waited} s after the X server took the connection"
        awk -v waited="$waited" 'BEGIN {exit !(waited >= 1.5 && waited < 3)}' ||
            fail "($session) the start waited ${waited} s for the X server, not about its 2 s deadline"
    fi
    if [ "$expected" = offscreen ]; then
        : # no window of any server to look for
    elif [ "$expected" = xcb ]; then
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
    QT_QPA_PLATFORM=$chosen QUILMET_EXPECTED_PLATFORM=$expected QT_IM_MODULE=compose "$windowtest" >"$work/windowtest.log" 2>&1 ||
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
