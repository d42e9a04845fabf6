// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the file dialogs share: their controls by name, and a file operation that only
// records the path it is given.
#pragma once

#include "files/countfiles.h"

#include <optional>
#include <QStringList>
#include <QWidget>

namespace quilmet::testing {

// The paths recordPath was given, oldest first; a test clears it when it ends.
inline QStringList recordedPaths;

// Stands in for a file operation where the test only wants the path it is given.
inline std::optional<FileError> recordPath(const QString& path)
{
    recordedPaths.append(path);
    return std::nullopt;
}

// Returns the control of a name in a window, ending the test run when there is none.
template <typename T = QWidget> T* control(QWidget* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}

} // namespace quilmet::testing
