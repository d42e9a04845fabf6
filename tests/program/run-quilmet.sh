#!/usr/bin/env bash
# Starts quilmet under Xvfb, presses its buttons with xdotool and checks what it shows and writes.
set -euo pipefail

quilmet=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid=
quilmet_pid=
cleanup() {
    [ -n "$quilmet_pid" ] && kill "$quilmet_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Xvfb picks a free display and writes its number to the pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display_number <&"$display_fd" || fail "Xvfb did not start"
export DISPLAY=":$display_number"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

start_quilmet() {
    (cd "$work" && exec "$quilmet") >"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    window=$(xdotool search --sync --onlyvisible --name '^Quilmet（Quilmet）ver3\.00$' | head -1)
    # The menu bar stands above the 670 × 411 client area.
    menu_height=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 411))
}

# Clicks a point of the client area with a mouse button (1 left, 2 middle, 3 right).
click() {
    xdotool mousemove --window "$window" "$1" $(($2 + menu_height)) click "$3"
    sleep 0.05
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

# The window appears with its caption and its size.
start_quilmet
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
click 144 77 1                 # "sweet"
click 184 308 1                # "3", left
[ "$(count_label_ink)" -gt 0 ] || fail "a left press shows no count"

# "おわるの" ends the program at once, the About window open or not.
click 608 388 1
expect_ended "おわるの"

echo "program test passed"
