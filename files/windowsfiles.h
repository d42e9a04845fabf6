// SPDX-License-Identifier: GPL-3.0-or-later
// The durable replace of the Windows build, on the system's own calls.
#pragma once

#include "files/countfiles.h"

#include <optional>
#include <QByteArrayView>
#include <QString>

namespace quilmet {

// Writes bytes to a temporary file beside path, flushes it to the disk and then puts it in path's
// place, keeping an existing file's attributes. Returns what went wrong, leaving an existing file
// at path as it was and no temporary file behind.
[[nodiscard]] std::optional<FileError> replaceFileWindows(const QString& path, QByteArrayView bytes);

} // namespace quilmet
