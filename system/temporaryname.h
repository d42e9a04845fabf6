// SPDX-License-Identifier: GPL-3.0-or-later
// The name of the writer's temporary file, which each system's writer makes beside its target.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>

namespace quilmet {

// Returns a name for the writer's temporary file, with other random letters each time: of one
// length whatever the target's name, so that any name the file system takes can be saved again;
// a name that says whose it is.
inline QByteArray temporaryFileName()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = ".quilmet-XXXXXX.tmp";
    for (qsizetype i = name.indexOf('X'); i < name.size() && name[i] == 'X'; ++i)
        name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

} // namespace quilmet
