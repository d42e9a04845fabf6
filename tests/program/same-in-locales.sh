#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshots of the main window, the save dialog and the About window in C.UTF-8 and in
# ja_JP.UTF-8, in the same folder, and checks that each pair is the same pixels: no window's look
# depends on the locale. Takes the program: the Linux build, or the Windows build's quilmet.exe, run
# under Wine.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
QUILMET_LOCALE=ja_JP.UTF-8 source "$here/../../tools/xsession.sh"
require_locale

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Takes the screenshots in both locales into $work/<locale>.
take_both() {
    rm -rf "$work/C.UTF-8" "$work/ja_JP.UTF-8"
    mkdir "$work/C.UTF-8" "$work/ja_JP.UTF-8"
    for locale in C.UTF-8 ja_JP.UTF-8; do
        # Both runs list the same folder, which the dialog's directory list shows.
        rm -rf "$work/cards"
        QUILMET_LOCALE=$locale QUILMET_SHOT_FOLDER=$work/cards \
            bash "$here/../../docs/make-screenshots.sh" "$quilmet" "$work/$locale" ||
            { echo "FAIL: no screenshots in $locale"; exit 1; }
    done
}

# Compares each pair; prints what differs and fails when any pair does.
compare_both() {
    local status=0 differing
    for shot in main-window file-dialog about-window; do
        differing=$(compare -metric AE "$work/C.UTF-8/$shot.png" "$work/ja_JP.UTF-8/$shot.png" null: 2>&1) || true
        if [ "$differing" != 0 ]; then
            echo "$shot.png differs between C.UTF-8 and ja_JP.UTF-8 in $differing pixels"
            status=1
        else
            echo "$shot.png: the same pixels in both locales ($(identify -format '%wx%h' "$work/C.UTF-8/$shot.png"))"
        fi
    done
    return "$status"
}

# A style may still be fading a focus frame in when a busy machine lets two frames in a row look alike,
# so a difference is taken again before it counts; a face or a width that the locale changes differs
# every time.
for attempt in 1 2 3; do
    take_both
    compare_both && exit 0
    echo "attempt $attempt of 3 differs"
done
echo "FAIL: the windows differ between C.UTF-8 and ja_JP.UTF-8 in three attempts"
exit 1
