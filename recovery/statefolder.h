// SPDX-License-Identifier: GPL-3.0-or-later
// The state folder's calls of each system: recoveryFolder (declared with the copy) and the making of a
// folder for its owner alone.
#pragma once

#include <QString>

namespace quilmet {

// Makes one folder, whose parent is there, so that nobody but its owner may list or read what it
// holds; returns whether the folder was made.
bool makeOwnersFolder(const QString& folder);

} // namespace quilmet
