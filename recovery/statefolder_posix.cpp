// SPDX-License-Identifier: GPL-3.0-or-later
// The state folder on Linux: under $XDG_STATE_HOME, made with the owner's permissions alone.
#include "recovery/recoverycopy.h"
#include "recovery/statefolder.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace quilmet {

QString recoveryFolder()
{
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is to be ignored, as if unset.
    const QString base = QDir::isAbsolutePath(stateHome) ? stateHome : QDir::homePath() + u"/.local/state"_s;
    return base + u"/quilmet"_s;
}

bool makeOwnersFolder(const QString& folder)
{
    // Whatever the umask.
    return QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace quilmet
