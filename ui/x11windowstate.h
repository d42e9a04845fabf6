// SPDX-License-Identifier: GPL-3.0-or-later
// The window states that X11 window managers and panels read and Qt has no call for.
#pragma once

class QWidget;

namespace quilmet {

// Keeps a top-level window out of the task bar and the pager on X11, each time it is shown; on other
// systems does nothing, as Windows already leaves tool windows out of its task bar.
void keepOffTaskbar(QWidget* window);

// Has the window manager frame a window with its close box alone, each time it is shown. Most X11
// managers take the minimise and maximise boxes away for the Motif hints that Qt writes; openbox
// reads only the window type for it, so under openbox the window is typed a toolbar first, which
// openbox handles as it does a utility window, without those two boxes. Other managers take a
// toolbar for more (on every desktop, unframed): they keep Qt's type. Elsewhere does nothing.
void offerCloseBoxOnly(QWidget* window);

} // namespace quilmet
