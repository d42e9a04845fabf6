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
mkdir "$work/C.UTF-8" "$work/ja_JP.UTF-8"
for locale in C.UTF-8 ja_JP.UTF-8; do
    # Both runs list the same folder, which the dialog's directory list shows.
    rm -rf "$work/cards"
    QUILMET_LOCALE=$locale QUILMET_SHOT_FOLDER=$work/cards \
        bash "$here/../../docs/make-screenshots.sh" "$quilmet" "$work/$locale" ||
        { echo "FAIL: no screenshots in $locale"; exit 1; }
done

status=0
for shot in main-window file-dialog about-window; do
    differing=$(compare -metric AE "$work/C.UTF-8/$shot.png" "$work/ja_JP.UTF-8/$shot.png" null: 2>&1) || true
    if [ "$differing" != 0 ]; then
        echo "FAIL: $shot.png differs between C.UTF-8 and ja_JP.UTF-8 in $differing pixels"
        status=1
    else
        echo "$shot.png: the same pixels in both locales ($(identify -format '%wx%h' "$work/C.UTF-8/$shot.png"))"
    fi
done
exit "$status"
