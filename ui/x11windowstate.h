// SPDX-License-Identifier: GPL-3.0-or-later
// The window states that X11 window managers and panels read and Qt has no call for.
#pragma once

class QWidget;

namespace quilmet {

// Keeps a top-level window out of the task bar and the pager on X11, each time it is shown; on other
// systems does nothing, as Windows already leaves tool windows out of its task bar.
void keepOffTaskbar(QWidget* window);

} // namespace quilmet
