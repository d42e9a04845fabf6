// SPDX-License-Identifier: GPL-3.0-or-later
// A window's controls found by their objectName, as the tests that drive the windows find them.
#pragma once

#include <QString>
#include <QWidget>

namespace quilmet::testing {

// Returns the window's child of that objectName and type; ends the run where there is none, since
// a test that can't find the control it drives would check nothing.
template <typename T = QWidget> T* control(const QWidget* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}

} // namespace quilmet::testing
