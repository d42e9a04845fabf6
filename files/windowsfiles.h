// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations of the Windows build, on the system's own calls.
#pragma once

#include "files/countfiles.h"

#include <optional>
#include <QByteArray>
#include <QString>

namespace quilmet {

// Returns a short Japanese reason for the common GetLastError values of file operations, and the
// system's own text in the user's language for any other value.
QString windowsErrorReason(unsigned long error);

// Writes bytes to a temporary file beside path, flushes it to the disk and then puts it in path's
// place, keeping an existing file's attributes. Returns what went wrong, leaving an existing file
// at path as it was and no temporary file behind.
[[nodiscard]] std::optional<FileError> replaceFileWindows(const QString& path, const QByteArray& bytes);

// Reads at most bound bytes from the start of the regular file at path into bytes. Refuses
// directories, devices and pipes unread; returns what went wrong.
[[nodiscard]] std::optional<FileError> readFileStartWindows(const QString& path, qint64 bound,
                                                            QByteArray& bytes);

} // namespace quilmet
