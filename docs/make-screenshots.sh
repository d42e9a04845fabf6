#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of quilmet under Xvfb: docs/main-window.png and docs/file-dialog.png.
set -euo pipefail
cd "$(dirname "$0")/.."
quilmet=$(realpath "${1:-build/app/quilmet}")

source tools/xsession.sh

# The program runs in a temporary folder of this script's own, which holds a few files of a collector's
# for the file dialog to list; the folder, the X server and the program go when the script ends.
work=$(mktemp -d -t quilmet.XXXXXX)
xvfb_pid=
quilmet_pid=
cleanup() {
    [ -n "$quilmet_pid" ] && kill "$quilmet_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "make-screenshots.sh: $*" >&2
    exit 1
}

mkdir "$work/cards"
touch "$work/cards/"{collection.txt,collection.csv,collection.html}
start_xvfb "$work" || fail "Xvfb did not start"
(cd "$work/cards" && exec "$quilmet") >"$work/quilmet.log" 2>&1 &
quilmet_pid=$!
wait_main_window || { cat "$work/quilmet.log" >&2; fail "the main window never appeared"; }

# Category "memoir", three cards of character 3 and one fewer of character 1.
click 432 77 1
for _ in 1 2 3; do click 184 308 1; done
click 40 308 3
xdotool mousemove --window "$window" 660 5
sleep 0.3
import -window "$window" docs/main-window.png

# The save dialog, opened by "保存", with a file name typed into its name box.
click 44 388 1
dialog=$(wait_window 'file save') || true
[ -n "$dialog" ] || fail "the save dialog 'file save' never appeared"
xdotool mousemove --window "$dialog" 180 276 click 1
xdotool type --delay 20 'collection.txt'
xdotool mousemove --window "$dialog" 395 5
sleep 0.3
import -window "$dialog" docs/file-dialog.png
