// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds of the program's own controls: their roles and actions.
#pragma once

namespace quilmet {

// Has the accessibility of the program's own windows and buttons answer as what they are: the file
// dialogs as dialogs, the About window as a window, and each character's button with the actions
// increase and decrease, which count as a left and a right press do. Called once, before the first
// window is made.
void installAccessibleInterfaces();

} // namespace quilmet
