#!/usr/bin/env bash
# Takes the README's screenshots of quilmet under Xvfb: docs/main-window.png and docs/file-dialog.png.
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

# The program runs in a folder of its own, so that the file dialog lists a few files of a collector's;
# its name is fixed because the dialog's directory list shows it.
work=/tmp/quilmet
rm -rf "$work"
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/cards"
touch "$work/cards/"{collection.txt,collection.csv,collection.html}
(cd "$work/cards" && exec "$quilmet") >/dev/null 2>&1 &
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

# The save dialog, opened by "保存", with a file name typed into its name box.
click 44 388 1
dialog=$(xdotool search --sync --onlyvisible --name '^file save$' | head -1)
xdotool mousemove --window "$dialog" 180 276 click 1
xdotool type --delay 20 'collection.txt'
xdotool mousemove --window "$dialog" 395 5
sleep 0.3
import -window "$dialog" docs/file-dialog.png
kill "$quilmet_pid"
