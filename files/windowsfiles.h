// SPDX-License-Identifier: GPL-3.0-or-later
// What the file calls of the Windows build share: paths in Windows' form, and the durable replace.
#pragma once

#include "files/countfiles.h"

#include <optional>
#include <QByteArrayView>
#include <QDir>
#include <QString>
#include <string>

namespace quilmet {

// Returns a path as the wide-character calls of Windows take it, with "\" between its parts.
inline std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Writes bytes to a temporary file beside path, flushes it to the disk and then puts it in path's
// place, keeping an existing file's attributes. Returns what went wrong, leaving an existing file
// at path as it was and no temporary file behind.
[[nodiscard]] std::optional<FileError> replaceFileWindows(const QString& path, QByteArrayView bytes);

} // namespace quilmet
