#!/usr/bin/env bash
# Takes the README's screenshots of quilmet under Xvfb: docs/main-window.png and docs/file-dialog.png.
set -euo pipefail
cd "$(dirname "$0")/.."
quilmet=$(realpath "${1:-build/app/quilmet}")

source tools/xsession.sh

# The program runs in a folder of its own, so that the file dialog lists a few files of a collector's;
# its name is fixed because the dialog's directory list shows it.
work=/tmp/quilmet
rm -rf "$work"
mkdir -p "$work/cards"
xvfb_pid=
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
start_xvfb "$work"
touch "$work/cards/"{collection.txt,collection.csv,collection.html}
(cd "$work/cards" && exec "$quilmet") >/dev/null 2>&1 &
quilmet_pid=$!
wait_main_window

# Category "memoir", three cards of character 3 and one fewer of character 1.
click 432 77 1
for _ in 1 2 3; do click 184 308 1; done
click 40 308 3
xdotool mousemove --window "$window" 660 5
sleep 0.3
import -window "$window" docs/main-window.png

# The save dialog, opened by "保存", with a file name typed into its name box.
click 44 388 1
dialog=$(wait_window 'file save')
xdotool mousemove --window "$dialog" 180 276 click 1
xdotool type --delay 20 'collection.txt'
xdotool mousemove --window "$dialog" 395 5
sleep 0.3
import -window "$dialog" docs/file-dialog.png
kill "$quilmet_pid"
