// SPDX-License-Identifier: GPL-3.0-or-later
// What a window does while a box blocks it: it brings the box forward.
#pragma once

#include <functional>

class QApplication;
class QWindow;

namespace quilmet {

// Returns whether the modal window that is up blocks window: every window but the modal one, the
// windows that stand on it and popups, for an application-modal one; its parents, for a window-modal one.
bool isBlockedWindow(const QWindow* window);

// Makes a click on (or the activation of) a window of the program that a modal box blocks bring that
// box to the front and ring the bell, as a blocked window does on Windows, so that a box that went
// behind another window is found again. Installed once, on the application; rings with ring.
void installBlockedWindowAlert(QApplication& application, std::function<void()> ring = nullptr);

} // namespace quilmet
