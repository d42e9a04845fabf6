// SPDX-License-Identifier: GPL-3.0-or-later
// What the file calls of the Windows build share: paths in Windows' form.
#pragma once

#include <QDir>
#include <QString>
#include <string>

namespace quilmet {

// Returns a path as the wide-character calls of Windows take it, with "\" between its parts.
inline std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace quilmet
