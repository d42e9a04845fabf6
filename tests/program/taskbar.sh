#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs quilmet under a real window manager (openbox) and panel (tint2) on Xvfb and counts the buttons
# of the panel's task bar: the main window and the About window are listed, the four file dialogs are
# not, and can't be minimised. Takes the program.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
for tool in openbox tint2; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian's $tool package)"; exit 77; }
done
source "$here/../../tools/xsession.sh"

xvfb_pid= wm_pid= panel_pid= quilmet_pid=
open_workspace quilmet_pid panel_pid wm_pid xvfb_pid

# A panel of nothing but its task bar along the bottom of the 1024 × 768 screen: each task a magenta
# button at most 60 pixels wide, 10 pixels apart on black.
cat >"$work/tint2rc" <<'RC'
rounded = 0
border_width = 0
background_color = #000000 100
border_color = #000000 100

rounded = 0
border_width = 0
background_color = #FF00FF 100
border_color = #FF00FF 100

panel_items = T
panel_size = 100% 30
panel_position = bottom center horizontal
panel_background_id = 1
panel_padding = 0 0 0
wm_menu = 0
autohide = 0
taskbar_mode = single_desktop
taskbar_padding = 0 0 10
taskbar_background_id = 0
taskbar_hide_inactive_tasks = 0
task_centered = 0
task_maximum_size = 60 30
task_padding = 0 0 0
task_background_id = 2
task_active_background_id = 2
task_iconified_background_id = 2
task_urgent_background_id = 2
RC

start_xvfb "$work" || fail "Xvfb did not start"
start_window_manager "$work" openbox || fail "openbox did not start"
tint2 -c "$work/tint2rc" >"$work/tint2.log" 2>&1 &
panel_pid=$!

# Prints the number of task buttons in the panel's bottom row: the runs of pixels that are not the
# panel's black (tint2 draws each button's icon and name, shaded, on its magenta).
tasks() {
    import -window root -crop 1024x1+0+767 -depth 8 txt:- 2>/dev/null |
        awk 'NR > 1 {m = ($3 != "#000000"); if (m && !was) n++; was = m} END {print n + 0}'
}
# Waits up to ten seconds for the task bar to list a number of buttons.
expect_tasks() { # count what
    for _ in $(seq 100); do
        [ "$(tasks)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the task bar lists $(tasks) windows with $2, not $1"
}

(cd "$work" && exec "$quilmet") >"$work/quilmet.log" 2>&1 &
quilmet_pid=$!
wait_main_window 20 || fail "no main window"
expect_tasks 1 "the main window alone"
xdotool windowmove "$window" 0 0

# The About window and each dialog are moved off the main window's buttons as they open.
choose_menu_item 1 || fail "no menu"
about=$(wait_window 'バージョン情報') || true
[ -n "$about" ] || fail "no About window"
xdotool windowmove "$about" 640 600
expect_tasks 2 "the About window"
dialogs=()
for button in '44 file save' '132 file open' '220 save html' '308 save csv'; do
    click "${button%% *}" 388 1
    dialog=$(wait_window "${button#* }") || true
    [ -n "$dialog" ] || fail "no dialog '${button#* }'"
    xdotool windowmove "$dialog" 680 0
    dialogs+=("$dialog")
done
# Each dialog has been managed by the time the last is: the panel has had them all to list.
expect_tasks 2 "the four dialogs open"

# A dialog has no minimise box, and openbox takes no request to minimise it either: it stays shown,
# off the task bar.
# openbox takes the requests in turn: once it has moved the dialog, it has answered the request to
# minimise it.
xdotool windowminimize "${dialogs[0]}"
xdotool windowmove --sync "${dialogs[0]}" 700 20
xprop -id "${dialogs[0]}" WM_STATE | grep -q Normal || fail "the save dialog was minimised"
expect_tasks 2 "a dialog asked to minimise"
echo "task bar test passed"
