// SPDX-License-Identifier: GPL-3.0-or-later
// The Japanese Gothic face the windows ask for, and the faces that stand in for it.
#pragma once

#include <QFont>

namespace quilmet {

// The size in points of the program's standard font, which every control uses unless it sets its own.
inline constexpr qreal standardPointSize = 9;

// Returns the proportional Japanese Gothic face, or the installed face that stands in for it, at a
// size in points.
QFont gothicFont(qreal pointSize);

// Makes the Gothic face at the standard size the font of every window, control and menu, in place
// of the one the toolkit takes from the system's locale.
void useGothicFontEverywhere();

} // namespace quilmet
