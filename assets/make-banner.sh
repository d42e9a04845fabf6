#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the main window's title banner (400 × 60, 24-bit) with ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
book=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
convert -size 400x60 xc:'#C0C0C0' \
    -fill '#1F3F8F' -draw 'rectangle 12,10 17,50' \
    -font "$bold" -pointsize 30 \
    -fill '#FFFFFF' -annotate +29+44 'Quilmet' \
    -fill '#1F3F8F' -annotate +28+43 'Quilmet' \
    -fill '#7F7F7F' -draw 'line 190,40 300,40' \
    -font "$book" -pointsize 15 -fill '#3F3F3F' -annotate +310+45 'ver3.00' \
    -strip -type TrueColor -define png:color-type=2 PNG24:banner.png
