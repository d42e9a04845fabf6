#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes screenshots of quilmet under Xvfb: main-window.png, file-dialog.png and about-window.png, in
# docs/ (the README's pictures) or in the folder given after the program. A program named *.exe is the
# Windows build, run under Wine. QUILMET_LOCALE names the locale to run in (C.UTF-8 when unset), and
# QUILMET_SHOT_FOLDER an empty folder to run the program in, so that two runs show the same folders.
set -euo pipefail
cd "$(dirname "$0")/.."
quilmet=$(realpath "${1:-build/app/quilmet}")
out=$(realpath "${2:-docs}")

source tools/xsession.sh
launcher=()
if [[ $quilmet == *.exe ]]; then
    source tests/windows/wine.sh
    require_windows_build "$quilmet"
    use_wine_prefix
    launcher=(wine)
fi

# The program runs in a folder that holds a few files of a collector's for the file dialog to list;
# the folder (unless it was given), the X server and the program go when the script ends.
work=$(mktemp -d -t quilmet.XXXXXX)
folder=${QUILMET_SHOT_FOLDER:-$work/cards}
xvfb_pid=
quilmet_pid=
cleanup() {
    [ -n "$quilmet_pid" ] && kill "$quilmet_pid" 2>/dev/null || true
    [ ${#launcher[@]} -gt 0 ] && end_wine
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "make-screenshots.sh: $*" >&2
    exit 1
}

# Waits until a window shows a colour, up to ten seconds: Wine maps a window before it takes input.
wait_colour() {
    for _ in $(seq 100); do
        [ "$(import -window "$1" -depth 8 txt:- 2>/dev/null | grep -c "#$2")" -gt 0 ] && return 0
        sleep 0.1
    done
    return 1
}

# Takes a screenshot of a window once two in a row are the same, up to five seconds: a style may fade a
# focus frame in over a few frames.
shoot() {
    import -window "$1" "$work/last.png"
    for _ in $(seq 50); do
        sleep 0.1
        import -window "$1" "$work/next.png"
        [ "$(compare -metric AE "$work/last.png" "$work/next.png" null: 2>&1)" = 0 ] && break
        mv "$work/next.png" "$work/last.png"
    done
    mv "$work/last.png" "$2"
}

mkdir -p "$folder"
touch "$folder/"{collection.txt,collection.csv,collection.html}
start_xvfb "$work" || fail "Xvfb did not start"
(cd "$folder" && exec "${launcher[@]}" "$quilmet") >"$work/quilmet.log" 2>&1 &
quilmet_pid=$!
wait_main_window 30 || { cat "$work/quilmet.log" >&2; fail "the main window never appeared"; }

# Category "memoir", three cards of character 3 and one fewer of character 1.
click 432 77 1
for _ in 1 2 3; do click 184 308 1; done
click 40 308 3
xdotool mousemove --window "$window" 660 5
shoot "$window" "$out/main-window.png"

# The About window, from the menu.
choose_menu_item 1 || fail "the menu never opened"
about=$(wait_window 'バージョン情報') || true
[ -n "$about" ] || fail "the About window never appeared"
shoot "$about" "$out/about-window.png"

# The save dialog, opened by "保存", with a file name typed into its name box.
click 44 388 1
dialog=$(wait_window 'file save') || true
[ -n "$dialog" ] || fail "the save dialog 'file save' never appeared"
wait_colour "$dialog" 0000FF || fail "the save dialog never drew its blue heading"
click_in "$dialog" 180 276
xdotool type --delay 20 'collection.txt'
xdotool mousemove --window "$dialog" 395 5
shoot "$dialog" "$out/file-dialog.png"
