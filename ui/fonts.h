// SPDX-License-Identifier: GPL-3.0-or-later
// The Japanese Gothic face the windows ask for, and the faces that stand in for it.
#pragma once

#include <QFont>

namespace quilmet {

// Returns the proportional Japanese Gothic face, or the installed face that stands in for it, at a
// size in points.
QFont gothicFont(qreal pointSize);

} // namespace quilmet
