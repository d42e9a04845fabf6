#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The windows under a dark desktop theme (GTK's Adwaita dark, through Qt's GTK theme) keep the face they
# have without a theme: the main window and the About window the same pixels, and every text of every
# window, the file dialog and a failure box included, at least 4.5:1 against its ground. Takes the
# program; runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[ -e "$qt_plugins/platformthemes/libqgtk3.so" ] ||
    { echo "SKIP: Qt's GTK theme is not installed (Debian's qt6-gtk-platformtheme package)"; exit 77; }
source "$here/../../tools/xsession.sh"
require_locale

xvfb_pid= quilmet_pid=
open_workspace quilmet_pid xvfb_pid

# Takes a window's screenshot once two in a row are the same: a style may fade a focus frame in.
shoot() { # window picture
    import -window "$1" "$2"
    for _ in $(seq 50); do
        sleep 0.1
        import -window "$1" "$work/next.png"
        [ "$(compare -metric AE "$2" "$work/next.png" null: 2>&1)" = 0 ] && return
        mv "$work/next.png" "$2"
    done
}

# Shows each window in the theme given by the environment and takes its screenshot into a folder.
shoot_windows() { # folder environment...
    local out=$1 about dialog box
    shift
    mkdir -p "$out" "$work/cards"
    touch "$work/cards/"{collection.txt,collection.csv,collection.html}
    start_xvfb "$work" || fail "Xvfb did not start"
    (cd "$work/cards" && exec env XDG_STATE_HOME="$work/state" "$@" "$quilmet") >>"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    wait_main_window 30 || { cat "$work/quilmet.log" >&2; fail "no main window"; }
    # Category "memoir", three cards of character 3, one fewer of character 1.
    click 432 77 1
    for _ in 1 2 3; do click 184 308 1; done
    click 40 308 3
    xdotool mousemove --window "$window" 660 5
    shoot "$window" "$out/main.png"
    choose_menu_item 1 || fail "the menu never opened"
    about=$(expect_window 'バージョン情報')
    shoot "$about" "$out/about.png"
    click 44 388 1
    dialog=$(expect_window 'file save')
    click_in "$dialog" 180 276
    xdotool type --delay 5 "collection-$(printf 'x%.0s' $(seq 300)).txt"
    xdotool mousemove --window "$dialog" 395 5
    shoot "$dialog" "$out/dialog.png"
    click_in "$dialog" 240 317
    box=$(expect_window '保存できなかったよ')
    xdotool mousemove --window "$box" 0 0
    shoot "$box" "$out/box.png"
    kill "$quilmet_pid" "$xvfb_pid"
    wait "$quilmet_pid" "$xvfb_pid" 2>/dev/null || true
    quilmet_pid= xvfb_pid=
}

shoot_windows "$work/plain"
shoot_windows "$work/dark" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
failures=0
for name in main about; do
    differ=$(compare -metric AE "$work/plain/$name.png" "$work/dark/$name.png" null: 2>&1) || true
    [ "$differ" = 0 ] || { echo "FAIL: the $name window differs from its face without a theme in $differ pixels"; failures=$((failures + 1)); }
done
# Each text's area, in the dark theme's screenshots: the picture, the area, what it shows. The
# counts' red on the main window's grey is the program's face, the same in every theme: the main
# window's check above holds it.
box_width=$(identify -format %w "$work/dark/box.png")
while read -r picture area what; do
    read -r measured rest < <(/usr/bin/python3 "$here/contrast.py" "$work/dark/$picture.png" "$area")
    if awk -v r="$measured" 'BEGIN { exit !(r < 4.5) }'; then
        echo "FAIL: $what is $measured:1 ($rest)"
        failures=$((failures + 1))
    else
        echo "PASS: $what $measured:1 ($rest)"
    fi
done <<AREAS
main 140x14+16+290 the main window's hint
main 120x24+14+240 the main window's category name
about 240x20+8+14 the About window's name and version
about 240x20+136+54 the About window's credit
about 300x20+30+78 the About window's licence line
dialog 120x24+8+6 the dialog's heading
dialog 140x16+12+50 the dialog's drive
dialog 100x14+44+101 the dialog's folders
dialog 150x44+186+50 the dialog's files
dialog 360x16+12+268 the dialog's name box
dialog 40x14+220+310 the dialog's save button
dialog 40x14+316+310 the dialog's exit button
box $((box_width - 90))x40+70+14 the failure box's text
AREAS
[ "$failures" -eq 0 ]
