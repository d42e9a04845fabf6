#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts quilmet under Xvfb, presses its buttons with xdotool and checks what it shows and writes.
# Takes the program and the close-box tool; with "wine" after them, the program is the Windows
# build's quilmet.exe, run under Wine. It runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
launcher=()
if [ "${3:-}" = wine ]; then
    source "$here/../windows/wine.sh"
    require_windows_build "$1"
    use_wine_prefix
    # Debian's wine starts a 64-bit program with wine64.
    launcher=(wine)
fi
quilmet=$(realpath "$1") closewindow=$(realpath "$2")
work=$(mktemp -d)
xvfb_pid=
quilmet_pid=
cleanup() {
    if [ -n "$quilmet_pid" ]; then
        kill "$quilmet_pid" 2>/dev/null || true
        wait "$quilmet_pid" 2>/dev/null || true
    fi
    [ ${#launcher[@]} -gt 0 ] && end_wine
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    mountpoint -q "$work/full" && umount "$work/full"
    rm -rf "$work"
}
trap cleanup EXIT

source "$here/../../tools/xsession.sh"
require_locale
start_xvfb "$work" || fail "Xvfb did not start"

# Starts quilmet in a directory, where its file dialogs open.
start_quilmet() {
    (cd "$1" && exec "${launcher[@]}" "$quilmet") >>"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    # Wine takes a few seconds to start its server the first time.
    wait_main_window 30 || { cat "$work/quilmet.log" >&2; fail "no main window"; }
}

# Fails unless a window carries the states that keep it off the task bar and the pager, or, with
# "listed" after it, carries neither.
expect_taskbar_states() { # window what [listed]
    local states
    states=$(xprop -id "$1" _NET_WM_STATE)
    if [ "${3:-}" = listed ]; then
        [[ $states != *SKIP_TASKBAR* && $states != *SKIP_PAGER* ]] || fail "$2 is left out of the task bar: $states"
    else
        [[ $states == *_NET_WM_STATE_SKIP_TASKBAR* && $states == *_NET_WM_STATE_SKIP_PAGER* ]] ||
            fail "$2 is not kept off the task bar and the pager: $states"
    fi
}

# Opens a file dialog from its main window button, types a name and presses its action button.
run_dialog() { # button-x caption name
    click "$1" 388 1
    wait_dialog_ready "$2"
    expect_taskbar_states "$dialog" "the dialog '$2'"
    if [ -n "$3" ]; then
        click_in "$dialog" 192 276 # the name box
        xdotool type --delay 20 "$3"
    fi
    click_in "$dialog" 240 316 # the action button
}

expect_same_file() {
    cmp "$1" "$2" || fail "$1 differs from $2"
}

# Returns the colour of a point of the client area as rrggbb.
pixel() {
    import -window "$window" -crop "1x1+$1+$(($2 + menu_height))" -depth 8 txt:- | awk 'NR == 2 {print tolower(substr($3, 2, 6))}'
}

expect_ended() {
    for _ in $(seq 50); do
        kill -0 "$quilmet_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$quilmet_pid" 2>/dev/null && fail "$1 did not end the program"
    wait "$quilmet_pid" || fail "the program ended with an error"
    quilmet_pid=
}

expected=$here/expected
mkdir "$work/files"

# The window appears with its caption and its size.
start_quilmet "$work/files"
[ "$(xdotool getwindowname "$window")" = 'Quilmet（Quilmet）ver3.00' ] || fail "caption"
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
[ "$width" = 670 ] || fail "window is $width pixels wide"
[ "$menu_height" -gt 0 ] && [ "$menu_height" -lt 60 ] || fail "menu bar of $menu_height pixels"
# The first paint may follow the mapping by a moment (under Wine, mostly).
for _ in $(seq 30); do
    [ "$(pixel 660 200)" = c0c0c0 ] && break
    sleep 0.1
done
[ "$(pixel 660 200)" = c0c0c0 ] || fail "background is $(pixel 660 200)"

# Presses on the character buttons: the count label under "3" shows ink once it holds a count.
count_label_ink() {
    import -window "$window" -crop "49x25+160+$((328 + menu_height))" -depth 8 txt:- | tail -n +2 | grep -vc '#C0C0C0' || true
}
[ "$(count_label_ink)" -eq 0 ] || fail "the count label shows a count before any press"
click 144 77 1 # "sweet"
click 184 308 3 # "3", right
[ "$(count_label_ink)" -gt 0 ] || fail "a right press shows no count"

# Twelve right presses on "3" of "sweet", saved through the save dialog.
for _ in $(seq 11); do click 184 308 3; done
run_dialog 44 'file save' a-state
answer_box 'あのね'
window_closes 'file save' || fail "the save dialog stayed open after saving"
expect_same_file "$work/files/a-state" "$expected/state-minus-twelve"

# Windows: the drive selector, which has the focus, lists the drive letters, C: first; a save at its
# root goes to "C:\\name", which Windows takes for C:\name.
if [ ${#launcher[@]} -gt 0 ]; then
    on_c="$WINEPREFIX/drive_c/quilmet-test-state"
    rm -f "$on_c"
    click 44 388 1
    wait_dialog_ready 'file save'
    xdotool key Home
    click_in "$dialog" 192 276
    xdotool type --delay 20 quilmet-test-state
    click_in "$dialog" 240 316
    answer_box 'あのね'
    expect_same_file "$on_c" "$expected/state-minus-twelve"
    rm -f "$on_c"
fi

# "おわるの" ends the program at once.
click 608 388 1
expect_ended "おわるの"

# A new run starts from zero: three of "3" in "memoir", minus one of "1" in "lucky", exported.
start_quilmet "$work/files"
click 432 77 1 # "memoir"
for _ in 1 2 3; do click 184 308 1; done
click 240 157 1 # "lucky"
click 40 308 3
run_dialog 308 'save csv' b.csv
answer_box 'あのね'
expect_same_file "$work/files/b.csv" "$expected/export.csv"
run_dialog 220 'save html' c.html
answer_box 'あのね'
expect_same_file "$work/files/c.html" "$expected/export.html"

# Loading the first run's file, then saving it again, gives the same bytes.
click 132 388 1
wait_dialog_ready 'file open'
expect_taskbar_states "$dialog" "the dialog 'file open'"
click_in "$dialog" 260 58 # the first file of the file list: a-state
click_in "$dialog" 240 316
answer_box 'あのね'
run_dialog 44 'file save' d-state
answer_box 'あのね'
expect_same_file "$work/files/d-state" "$expected/state-minus-twelve"

# The About window is open when the menu item "終了" ends the program at once. It and the main window
# are listed in the task bar.
choose_menu_item 1 || fail "no menu"
expect_taskbar_states "$(expect_window 'バージョン情報')" "the About window" listed
expect_taskbar_states "$window" "the main window" listed
choose_menu_item 3 || fail "no menu"
expect_ended "終了"

# The close boxes are the X server's under Linux. Under Wine without a window manager, Wine draws the
# dialogs' frames itself and passes them no close request from the X server.
if [ ${#launcher[@]} -eq 0 ]; then
    # The close box closes one window; the program ends with the last of the main window, the About window
    # and the dialogs, whichever closes last.
    expect_running() {
        sleep 0.3
        kill -0 "$quilmet_pid" 2>/dev/null || fail "the program ended when $1 closed"
    }
    start_quilmet "$work/files"
    main=$window
    choose_menu_item 1 || fail "no menu"
    about=$(expect_window 'バージョン情報')
    click 220 388 1
    html=$(expect_window 'save html')
    "$closewindow" "$main"
    expect_running "the main window"
    "$closewindow" "$about"
    expect_running "the About window"
    window_open 'save html' || fail "the html dialog closed with the other windows"
    "$closewindow" "$html"
    expect_ended "the close box of the last window"

    start_quilmet "$work/files"
    click 308 388 1
    csv=$(expect_window 'save csv')
    "$closewindow" "$csv"
    expect_running "a dialog"
    "$closewindow" "$window"
    expect_ended "the close box of the main window after the dialog's"
else
    echo "SKIP: the close boxes under Wine, which takes no close request for a frame it draws itself"
fi

# A save onto a full disk fails with a message of its own; the dialog stays, the old file stays whole.
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/full"
    mount -t tmpfs -o size=64k tmpfs "$work/full"
    cp "$expected/state-minus-twelve" "$work/full/old-state"
    dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null || true
    start_quilmet "$work/full"
    click 40 308 1
    run_dialog 44 'file save' old-state
    window_open 'あのね' && fail "a failed save reported success"
    answer_box '保存できなかったよ'
    window_open 'file save' || fail "the save dialog closed after a failed save"
    expect_same_file "$work/full/old-state" "$expected/state-minus-twelve"
    [ "$(ls -A "$work/full" | sort | tr '\n' ' ')" = "filler old-state " ] || fail "a failed save left $(ls -A "$work/full")"
    click 608 388 1
    expect_ended "おわるの"
else
    echo "SKIP: the full-disk save needs root to mount a tmpfs"
fi

echo "program test passed"
