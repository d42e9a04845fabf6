#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the main window's title banner (400 × 60, 24-bit) with ImageMagick, and the same banner drawn
# for screens of 1.5 and 2 device pixels to a pixel (banner@1.5x.png, banner@2x.png), which a
# scaled copy would blur.
set -euo pipefail
cd "$(dirname "$0")"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
book=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# Draws the banner at a scale, into a file.
draw() { # scale file
    local scale=$1
    # Prints each length given at the scale, rounded to a whole pixel.
    at() { awk -v s="$scale" '{ for (i = 1; i <= NF; i++) printf "%s%d", (i > 1 ? "," : ""), $i * s + 0.5 }' <<<"$*"; }
    convert -size "$(at 400)x$(at 60 | tr , x)" xc:'#C0C0C0' \
        -fill '#1F3F8F' -draw "rectangle $(at 12 10) $(at 17 50)" \
        -font "$bold" -pointsize "$(at 30)" \
        -fill '#FFFFFF' -annotate "+$(at 29)+$(at 44)" 'Quilmet' \
        -fill '#1F3F8F' -annotate "+$(at 28)+$(at 43)" 'Quilmet' \
        -fill '#7F7F7F' -draw "rectangle $(at 190 40) $(at 300),$(($(at 40) + $(at 1) - 1))" \
        -font "$book" -pointsize "$(at 15)" -fill '#3F3F3F' -annotate "+$(at 310)+$(at 45)" 'ver3.00' \
        -strip -type TrueColor -define png:color-type=2 "PNG24:$2"
}
draw 1 banner.png
draw 1.5 banner@1.5x.png
draw 2 banner@2x.png
