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

// Returns the application icon, the icon of every window, in each size embedded from 16 × 16 to
// 256 × 256 (the sizes are chosen where the resources are listed).
QIcon windowIcon();

} // namespace quilmet::assets
