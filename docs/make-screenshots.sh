#!/usr/bin/env bash
# Takes the README's screenshots of quilmet under Xvfb: docs/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
quilmet=$(realpath "${1:-build/app/quilmet}")

exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
read -r -t 10 display_number <&"$display_fd"
export DISPLAY=":$display_number"
unset QT_QPA_PLATFORM

"$quilmet" >/dev/null 2>&1 &
quilmet_pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Quilmet（Quilmet）ver3\.00$' | head -1)
menu_height=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 411))
click() {
    xdotool mousemove --window "$window" "$1" $(($2 + menu_height)) click "$3"
    sleep 0.05
}

# Category "memoir", three cards of character 3 and one fewer of character 1.
click 432 77 1
for _ in 1 2 3; do click 184 308 1; done
click 40 308 3
xdotool mousemove --window "$window" 660 5
sleep 0.3
import -window "$window" docs/main-window.png
kill "$quilmet_pid"
