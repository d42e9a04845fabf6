#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# While a message box is up, a click on one of the program's other windows, or its activation, brings
# the box to the front with a beep. Run on a bare X server, where the test raises the blocked window
# over the box first as a window manager raises a window that is clicked, and under a window manager
# (openbox). Takes the program and the tool that reports the bells rung on the display.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1") bellwatch=$(realpath "$2")
source "$here/../../tools/xsession.sh"
work=$(mktemp -d)
pids=()
stop_session() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
cleanup() {
    stop_session
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($session): $*" >&2
    [ ! -f "$work/quilmet.log" ] || cat "$work/quilmet.log" >&2
    exit 1
}

# Runs a command until it succeeds, for at most some seconds.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

bells() { grep -c '^bell$' "$work/bells" || true; }
bells_are() { [ "$(bells)" -eq "$1" ]; }

# Prints the program's three windows, the highest first. A window manager keeps the stacking of
# the windows it manages; on a bare server it is the order of the root's children.
stacking() {
    if [ -n "$wm" ]; then
        xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x' | tac
    else
        xwininfo -root -children | awk '/^ +0x/ {print $1}'
    fi | while read -r id; do
        for ours in "$main" "$dialog" "$box"; do
            [ "$((id))" -eq "$ours" ] && echo "$ours"
        done
    done
}
on_top() { [ "$(stacking | head -1)" = "$1" ]; }
# The window that has the keyboard: a window manager names the active window; on a bare server the
# focus may rest on a child of the top-level window.
has_focus() {
    if [ -n "$wm" ]; then
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
    else
        [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]
    fi
}
box_in_front() { on_top "$box" && { [ -n "$focus_unchecked" ] || has_focus "$box"; }; }
focus_unchecked=

# Prints the absolute left, top, width and height of a window.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}

# Clicks a window at a point that none of the windows above it covers (with a margin for frames).
click_uncovered() {
    local target=$1 above=() rects=() tx ty tw th x y px py covered rect
    for id in $(stacking); do
        [ "$id" = "$target" ] && break
        above+=("$id")
    done
    for id in "${above[@]}"; do rects+=("$(geometry "$id")"); done
    read -r tx ty tw th < <(geometry "$target")
    for ((py = 30; py < th - 10; py += 16)); do
        for ((px = 10; px < tw - 10; px += 16)); do
            x=$((tx + px)) y=$((ty + py)) covered=
            for rect in "${rects[@]}"; do
                read -r ox oy ow oh <<<"$rect"
                if ((x >= ox - 30 && x < ox + ow + 30 && y >= oy - 40 && y < oy + oh + 30)); then
                    covered=yes
                    break
                fi
            done
            if [ -z "$covered" ]; then
                xdotool mousemove --window "$target" "$px" "$py" click 1
                return 0
            fi
        done
    done
    fail "no point of window $target is uncovered"
}

# Starts an X server (with openbox when asked), the bell watcher and the program, and puts up the
# box 「保存できなかったよ」 of a save onto a folder's name.
start_session() {
    wm=$1
    session=${wm:-bare X server}
    start_xvfb "$work" || fail "Xvfb did not start"
    pids+=("$xvfb_pid")
    if [ -n "$wm" ]; then
        start_window_manager "$work" openbox || fail "openbox did not start"
        pids+=("$wm_pid")
    fi
    : >"$work/bells"
    "$bellwatch" >"$work/bells" 2>&1 &
    pids+=("$!")
    wait_for 10 grep -q '^ready$' "$work/bells" || fail "the bell watcher did not start"

    rm -rf "$work/files"
    mkdir -p "$work/files/sub"
    (cd "$work/files" && exec "$quilmet") >"$work/quilmet.log" 2>&1 &
    pids+=("$!")
    wait_main_window 30 || fail "no main window"
    main=$window
    click 44 388 1
    dialog=$(wait_window 'file save') || fail "no save dialog"
    xdotool mousemove --window "$dialog" 192 276 click 1
    xdotool type --delay 20 sub
    xdotool mousemove --window "$dialog" 240 316 click 1
    box=$(wait_window '保存できなかったよ') || fail "the save onto a folder showed no box"
    wait_for 10 box_in_front || fail "the box did not open in front"
}

# Does something to a blocked window and expects the box in front again and a number of bells more.
expect_box_forward() {
    local what=$1 more=$2 rung
    shift 2
    rung=$(bells)
    "$@"
    wait_for 5 box_in_front || fail "$what: the box stays behind (windows $(stacking | tr '\n' ' '))"
    wait_for 5 bells_are $((rung + more)) || fail "$what: $(($(bells) - rung)) bells, not $more"
}

# What a window manager does with a click on a window, done by hand where none runs: raise it.
raise_then_click() {
    [ -n "$wm" ] || { xdotool windowraise "$1" && wait_for 5 on_top "$1" || fail "could not raise $1"; }
    click_uncovered "$1"
}
activate() {
    if [ -n "$wm" ]; then
        xdotool windowactivate "$1"
    else
        xdotool windowraise "$1" windowfocus "$1"
    fi
}

run_rows() {
    expect_box_forward "a click on the main window" 1 raise_then_click "$main"
    expect_box_forward "a click on the save dialog" 1 raise_then_click "$dialog"
    # On a bare server the test gives the focus itself, stamped with the server's present time,
    # which outranks the box's own request for it (stamped with the last event the program saw):
    # there only the stacking is checked.
    [ -n "$wm" ] || focus_unchecked=yes
    expect_box_forward "the main window activated" 1 activate "$main"
    # openbox itself hands the activation of the window that the box stands on to the box: the
    # program is told nothing, and rings nothing.
    expect_box_forward "the save dialog activated" "$([ -n "$wm" ] && echo 0 || echo 1)" activate "$dialog"
    focus_unchecked=

    # Once the box is answered, the windows are no longer blocked: a click rings nothing.
    local rung
    rung=$(bells)
    xdotool key Return
    wait_for 5 eval '[ -z "$(search_window "保存できなかったよ")" ]' || fail "the box did not close"
    activate "$main"
    wait_for 5 has_focus "$main" || fail "the main window did not take the focus after the box closed"
    click_uncovered "$main"
    wait_for 5 has_focus "$main" || fail "the main window lost the focus to a click"
    [ "$(bells)" -eq "$rung" ] || fail "a window that no box blocks rang the bell"
    stop_session
}

start_session ""
run_rows
echo "passed on a bare X server"

if ! command -v openbox >/dev/null; then
    echo "SKIP: openbox is not installed; the rows under a window manager did not run"
    exit 77
fi
start_session openbox
run_rows
echo "passed under openbox"
echo "blocked windows test passed"
