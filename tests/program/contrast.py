#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the contrast of the text in one area of a screenshot with its ground, as WCAG reckons it: the
# ground is the area's commonest colour, the text its colour that differs most from the ground.
# Takes the picture and the area as WIDTHxHEIGHT+X+Y; reads the pixels through ImageMagick.
import subprocess
import sys
from collections import Counter


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


picture, area = sys.argv[1], sys.argv[2]
raw = subprocess.run(['convert', picture, '-crop', area, '+repage', '-depth', '8', 'rgb:-'],
                     check=True, capture_output=True).stdout
pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]
ground = Counter(pixels).most_common(1)[0][0]
ink = max(pixels, key=lambda p: ratio(p, ground))
print(f'{ratio(ink, ground):.2f} #{bytes(ink).hex()} on #{bytes(ground).hex()}')
