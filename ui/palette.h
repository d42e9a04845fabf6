// SPDX-License-Identifier: GPL-3.0-or-later
// The colours the windows stand on, whatever the desktop's theme.
#pragma once

namespace quilmet {

// Gives every window a light palette in place of a dark desktop theme's: the windows
// draw their own colours (the blue headings, the red counts, the black texts) on the light
// grounds they were chosen for, which a dark theme would turn to light text on grey and blue on
// near black. Called once the application is made, before the first window.
void useLightPaletteEverywhere();

} // namespace quilmet
