// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the program's top-level windows by name, as the tests look for a window that should be open.
#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

namespace quilmet::testing {

// Returns the top-level windows of an objectName, open or hidden, in no particular order.
inline QList<QWidget*> windowsNamed(const QString& name)
{
    QList<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name)
            found.append(window);
    }
    return found;
}

} // namespace quilmet::testing
