// SPDX-License-Identifier: GPL-3.0-or-later
// How the system tells file names apart, which each system's side of the file system says.
#pragma once

#include <QStringList>

namespace quilmet {

// Whether two names that differ by case alone name two files: they do on Linux, not on Windows.
extern const Qt::CaseSensitivity fileNameCase;

// Sorts names as a listing of the system sorts them.
void sortByName(QStringList& names);

} // namespace quilmet
