#!/usr/bin/env bash
# Starts quilmet under Xvfb, presses its buttons with xdotool and checks what it shows and writes.
set -euo pipefail

quilmet=$(realpath "$1") closewindow=$(realpath "$2")
work=$(mktemp -d)
xvfb_pid=
quilmet_pid=
cleanup() {
    if [ -n "$quilmet_pid" ]; then
        kill "$quilmet_pid" 2>/dev/null || true
        wait "$quilmet_pid" 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    mountpoint -q "$work/full" && umount "$work/full"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

source "$(dirname "$(realpath "$0")")/../../tools/xsession.sh"
start_xvfb "$work" || fail "Xvfb did not start"

# Starts quilmet in a directory, where its file dialogs open.
start_quilmet() {
    (cd "$1" && exec "$quilmet") >>"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    wait_main_window || fail "no main window"
}

# Prints the id of the visible window of a caption once it is there.
expect_window() {
    local id
    id=$(wait_window "$1")
    [ -n "$id" ] || fail "no window '$1'"
    echo "$id"
}

window_open() {
    [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]
}

# Clicks a point of another window, which has no menu bar.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.05
}

# Presses OK in the message box of a title and waits for it to go.
answer_box() {
    local box
    box=$(expect_window "$1")
    xdotool mousemove --window "$box" 10 10 key Return
    for _ in $(seq 50); do
        window_open "$1" || return 0
        sleep 0.1
    done
    fail "message box '$1' stayed open"
}

# Opens a file dialog from its main window button, types a name and presses its action button.
run_dialog() { # button-x caption name
    click "$1" 388 1
    dialog=$(expect_window "$2")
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

expected=$(dirname "$(realpath "$0")")/expected
mkdir "$work/files"

# The window appears with its caption and its size.
start_quilmet "$work/files"
[ "$(xdotool getwindowname "$window")" = 'Quilmet（Quilmet）ver3.00' ] || fail "caption"
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
[ "$width" = 670 ] || fail "window is $width pixels wide"
[ "$menu_height" -gt 0 ] && [ "$menu_height" -lt 60 ] || fail "menu bar of $menu_height pixels"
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
window_open 'file save' && fail "the save dialog stayed open after saving"
expect_same_file "$work/files/a-state" "$expected/state-minus-twelve"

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
dialog=$(expect_window 'file open')
click_in "$dialog" 260 58 # the first file of the file list: a-state
click_in "$dialog" 240 316
answer_box 'あのね'
run_dialog 44 'file save' d-state
answer_box 'あのね'
expect_same_file "$work/files/d-state" "$expected/state-minus-twelve"

# The About window is open when the menu item "終了" ends the program at once.
xdotool mousemove --window "$window" 20 8 click 1
sleep 0.2
xdotool key Down Return
expect_window 'バージョン情報' >/dev/null
xdotool mousemove --window "$window" 20 8 click 1
sleep 0.2
xdotool key Down Down Return
expect_ended "終了"

# The close box closes one window; the program ends with the last of the main window, the About window
# and the dialogs, whichever closes last.
expect_running() {
    sleep 0.3
    kill -0 "$quilmet_pid" 2>/dev/null || fail "the program ended when $1 closed"
}
start_quilmet "$work/files"
main=$window
xdotool mousemove --window "$main" 20 8 click 1
sleep 0.2
xdotool key Down Return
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
