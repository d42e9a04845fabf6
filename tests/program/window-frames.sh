#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Under each X11 window manager installed here that runs without a desktop (openbox, icewm, xfwm4), the four
# file dialogs and a message box are framed with the close box alone: the manager's own list of what
# a window allows (_NET_WM_ALLOWED_ACTIONS) holds closing and neither minimising nor maximising.
# Takes the program; runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
source "$here/../../tools/xsession.sh"
require_locale

xvfb_pid= wm_pid= quilmet_pid=
open_workspace quilmet_pid wm_pid xvfb_pid

# Prints the actions that the window manager allows a window, once it has written them.
allowed_actions() {
    local actions
    for _ in $(seq 100); do
        actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null) && [[ $actions == *=* ]] && break
        sleep 0.1
    done
    echo "$actions"
}

expect_close_box_only() { # window what
    local actions
    actions=$(allowed_actions "$1")
    [[ $actions == *_NET_WM_ACTION_CLOSE* ]] || fail "$wm allows no closing of $2: $actions"
    [[ $actions != *_NET_WM_ACTION_MINIMIZE* && $actions != *_NET_WM_ACTION_MAXIMIZE* ]] ||
        fail "$wm offers more than the close box on $2: $actions"
}

managers=0
for wm in openbox icewm xfwm4; do
    command -v "$wm" >/dev/null || { echo "SKIP ($wm): not installed (Debian's $wm package)"; continue; }
    start_xvfb "$work" || fail "Xvfb did not start"
    start_window_manager "$work" "$wm" || fail "$wm did not start"

    (cd "$work" && exec "$quilmet") >"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    wait_main_window 20 || fail "no main window under $wm"
    xdotool windowmove "$window" 0 0
    for button in '44 file save' '132 file open' '220 save html' '308 save csv'; do
        click "${button%% *}" 388 1
        dialog=$(expect_window "${button#* }")
        expect_close_box_only "$dialog" "the dialog '${button#* }'"
        xdotool windowmove "$dialog" 600 0
    done
    # The save with no name says so in a box.
    wait_dialog_ready 'file save'
    timeout 10 xdotool windowactivate --sync "$dialog" || fail "$wm did not activate the save dialog"
    click_in "$dialog" 240 316
    box=$(expect_window '保存できなかったよ')
    expect_close_box_only "$box" "the message box"
    answer_box '保存できなかったよ'

    kill "$quilmet_pid" "$wm_pid" "$xvfb_pid" 2>/dev/null || true
    wait "$quilmet_pid" "$wm_pid" "$xvfb_pid" 2>/dev/null || true
    quilmet_pid= wm_pid= xvfb_pid=
    managers=$((managers + 1))
done
[ "$managers" -gt 0 ] || { echo "SKIP: none of the window managers is installed"; exit 77; }
echo "window frames test passed under $managers window managers"
