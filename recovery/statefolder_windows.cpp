// SPDX-License-Identifier: GPL-3.0-or-later
// The state folder on Windows: under %LOCALAPPDATA%, whose access list is the user's alone.
#include "recovery/recoverycopy.h"
#include "recovery/statefolder.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quilmet {

QString recoveryFolder()
{
    const QString localAppData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (localAppData.isEmpty())
        return QString();
    return QDir::toNativeSeparators(localAppData + u"/Quilmet"_s);
}

bool makeOwnersFolder(const QString& folder)
{
    // Qt would give the folder an access list of its own; it inherits that of %LOCALAPPDATA%, the
    // user's alone.
    return QDir().mkdir(folder);
}

} // namespace quilmet
