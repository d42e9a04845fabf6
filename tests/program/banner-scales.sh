#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window at QT_SCALE_FACTOR 1, 1.5 and 2 under Xvfb: the banner on the screen is, pixel for
# pixel, the drawing made for that scale (assets/banner*.png), so nothing is stretched, at 400 × 60
# logical pixels; and the window carries its icon in each size up to 256 × 256. Takes the program;
# runs in C.UTF-8, or in the locale QUILMET_LOCALE names.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
quilmet=$(realpath "$1")
assets=$here/../../assets
source "$here/../../tools/xsession.sh"
require_locale
xvfb_pid= quilmet_pid=
open_workspace quilmet_pid xvfb_pid
start_xvfb "$work" || fail "Xvfb did not start"
mkdir -p "$work/cards"

failures=0
while read -r scale drawing; do
    (cd "$work/cards" && QT_SCALE_FACTOR=$scale XDG_STATE_HOME="$work/state" exec "$quilmet") >"$work/quilmet.log" 2>&1 &
    quilmet_pid=$!
    window=$(wait_window 'Quilmet（Quilmet）ver3\.00' 30) || { cat "$work/quilmet.log" >&2; fail "no main window at scale $scale"; }
    read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
    # The client area, 670 × 411 logical pixels, stands under the menu bar; the banner at its top left.
    read -r client_width client_height < <(awk -v s="$scale" 'BEGIN { printf "%d %d\n", 670 * s + 0.5, 411 * s + 0.5 }')
    [ "$width" = "$client_width" ] || { echo "FAIL: at scale $scale the window is $width pixels wide, not $client_width"; failures=$((failures + 1)); }
    read -r banner_width banner_height < <(identify -format '%w %h\n' "$assets/$drawing")
    top=$((height - client_height))
    differ=
    for _ in $(seq 50); do
        import -window "$window" -crop "${banner_width}x$banner_height+0+$top" +repage "$work/banner.png"
        differ=$(compare -metric AE "$work/banner.png" "$assets/$drawing" null: 2>&1) || true
        [ "$differ" = 0 ] && break
        sleep 0.1
    done
    if [ "$differ" = 0 ]; then
        echo "PASS: at scale $scale the banner is $drawing, ${banner_width}x$banner_height"
    else
        echo "FAIL: at scale $scale the banner differs from $drawing in $differ pixels"
        failures=$((failures + 1))
    fi
    # Qt hands the X server each size at the scale, up to the largest it has.
    icons=$(xprop -len 100000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    sizes=(256)
    [ "$scale" = 1 ] && sizes=(16 32 48 64 128 256)
    for size in "${sizes[@]}"; do
        [[ $icons == *"Icon ($size x $size)"* ]] ||
            { echo "FAIL: at scale $scale the window's icon lacks the $size x $size size: $icons"; failures=$((failures + 1)); }
    done
    kill "$quilmet_pid"
    wait "$quilmet_pid" 2>/dev/null || true
    quilmet_pid=
done <<SCALES
1 banner.png
1.5 banner@1.5x.png
2 banner@2x.png
SCALES
[ "$failures" -eq 0 ]
