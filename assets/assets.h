// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the windows show, embedded in the program.
#pragma once

#include <QIcon>
#include <QImage>

namespace quilmet::assets {

// Returns the main window's 400 × 60 title banner as drawn for a screen's device pixel ratio: the
// drawing of the smallest scale embedded (1, 1.5, 2) that is at least the ratio, or the largest,
// carrying its scale as its own ratio, so that it shows at 400 × 60 logical pixels.
QImage banner(qreal devicePixelRatio = 1);

// The sizes of the application icon, the icon of every window.
enum class IconSizes {
    UpTo64, // those a window shows at its start, ready drawn: 16 × 16 to 64 × 64
    All,    // with 128 × 128 and 256 × 256 besides, for the large views of a desktop
};

// Returns the application icon in each of the sizes embedded (they are chosen where the resources
// are listed) up to the largest asked for.
QIcon windowIcon(IconSizes sizes = IconSizes::All);

} // namespace quilmet::assets
