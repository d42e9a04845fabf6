// SPDX-License-Identifier: GPL-3.0-or-later
// The unit of the windows' layout: twips, converted to logical pixels.
#pragma once

#include <QRect>
#include <QSize>

namespace quilmet {

// Returns a length in twips (15 to a pixel at 96 dpi) as logical pixels, rounded to the nearest.
constexpr int twips(int length)
{
    return (length + 7) / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

constexpr QSize twipsSize(int width, int height)
{
    return QSize(twips(width), twips(height));
}

} // namespace quilmet
