#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Under openbox, which activates the windows it brings to the front, the load dialog chooses no file
# that the user didn't: left with the focus in its file list and no file chosen, then brought back by
# a click on its title bar or by 呼び出し again, its 「open」 says that no file is chosen and loads
# nothing; entered by Tab, the file list chooses the file that shows the focus, and 「open」 loads it.
# Takes the program; runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
source "$here/../../tools/xsession.sh"
require_locale
command -v openbox >/dev/null || { echo "SKIP: openbox is not installed (Debian's openbox package)"; exit 77; }

xvfb_pid= wm_pid= quilmet_pid=
open_workspace quilmet_pid wm_pid xvfb_pid
start_xvfb "$work" || fail "Xvfb did not start"
start_window_manager "$work" openbox || fail "openbox did not start"

mkdir "$work/files"
cp "$here/expected/state-minus-twelve" "$work/files/a-state"
(cd "$work/files" && exec "$quilmet") >"$work/quilmet.log" 2>&1 &
quilmet_pid=$!
wait_main_window 20 || fail "no main window: $(cat "$work/quilmet.log")"
xdotool windowmove "$window" 0 0

# Returns whether the load dialog's file list shows its file: ink on its white ground.
lists_files() {
    [ "$(import -window "$1" -crop 193x198+184+48 -depth 8 txt:- 2>/dev/null | tail -n +2 | grep -vc '#FFFFFF')" -gt 50 ]
}

# Presses 「open」 and expects the box of a title; returns once it is answered.
press_open_expecting() { # dialog title
    click_in "$1" 240 316
    answer_box "$2"
}

click 132 388 1
dialog=$(expect_window 'file open')
xdotool windowmove "$dialog" 600 0
for _ in $(seq 100); do
    lists_files "$dialog" && break
    sleep 0.1
done
lists_files "$dialog" || fail "the load dialog listed no file"
# The file list takes the focus by a click below its one file, which chooses none.
click_in "$dialog" 280 230

# The main window to the front, then the dialog brought back by a click on its title bar.
timeout 10 xdotool windowactivate --sync "$window" || fail "openbox did not activate the main window"
read -r left top < <(xwininfo -id "$dialog" |
    awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}')
xdotool mousemove $((left + 100)) $((top - 8)) click 1
for _ in $(seq 50); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ] && break
    sleep 0.1
done
[ "$(xdotool getactivewindow)" = "$dialog" ] || fail "a click on the title bar did not bring the dialog back"
press_open_expecting "$dialog" '呼び出せなかったよ'

# Brought back by 呼び出し, the same window, unchanged.
timeout 10 xdotool windowactivate --sync "$window" || fail "openbox did not activate the main window"
click 132 388 1
[ "$(expect_window 'file open')" = "$dialog" ] || fail "呼び出し opened a second load dialog"
for _ in $(seq 50); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ] && break
    sleep 0.1
done
press_open_expecting "$dialog" '呼び出せなかったよ'

# Entered by Tab from the drive selector, the file list chooses its file, which 「open」 loads.
timeout 10 xdotool windowactivate --sync "$dialog" || fail "openbox did not activate the dialog"
click_in "$dialog" 80 58 # the drive selector's frame: it takes the focus
xdotool key Escape Tab
press_open_expecting "$dialog" 'あのね'
window_closes 'file open' || fail "the load dialog stayed open after its load"
echo "PASS"
