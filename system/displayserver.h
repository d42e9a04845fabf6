// SPDX-License-Identifier: GPL-3.0-or-later
// The display server that the program's windows are shown on.
#pragma once

namespace quilmet {

// Has Qt show the windows on the X server when one answers and the user has chosen no platform
// (QT_QPA_PLATFORM), on a Wayland session too, whose X server (Xwayland) gives what Wayland keeps
// from a client: the windows' places, the task-bar states, the box brought forward. With no X
// server, Qt's own choice stands: Wayland. Called before the application is made. Windows has one
// window system (Wine hands its programs the Unix DISPLAY, which their Qt has no use for): there
// this does nothing.
void preferXWhereOffered();

} // namespace quilmet
