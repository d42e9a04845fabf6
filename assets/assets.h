// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the windows show, embedded in the program.
#pragma once

#include <QImage>
#include <QList>

namespace quilmet::assets {

// Returns the main window's 400 × 60 title banner.
QImage banner();

// Returns the application icon, the icon of every window, one picture for each size embedded (the
// sizes are chosen where the resources are listed).
QList<QImage> iconSizes();

} // namespace quilmet::assets
