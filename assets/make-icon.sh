#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the application icon (icon.svg) with ImageMagick into the PNG sizes that desktops use.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    # Rendered at 384 dpi (four times the picture's size) and scaled down, so small sizes stay sharp.
    convert -density 384 -background none icon.svg -resize "${size}x${size}" -strip "PNG32:icon-$size.png"
done
