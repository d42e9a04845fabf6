// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer through which every file of the program reaches the disk.
#pragma once

#include "files/fileerror.h"

#include <optional>
#include <QByteArrayView>
#include <QString>

namespace quilmet {

// Replaces the file at path by one holding bytes, durably: the bytes go to a new file beside it,
// which takes its place only once it is whole and on disk. A symbolic link to a file writes that
// file and stays; anything else there that is not a regular file, or a file the process may not
// write, is refused, and nothing is made.
// The new file keeps the old one's permissions (and owner and group where the process may), never
// more permissive; a file that did not exist gets the mode the umask gives.
// Returns what went wrong with a reason in the program's language. Any failure before the
// replacement leaves the old file byte for byte as it was and no file of the writer behind; a
// failure after it (the folder not synced) is reported with the new file in place.
// Each system has its own implementation of this in savefile_<system>.cpp.
[[nodiscard]] std::optional<FileError> saveFile(const QString& path, QByteArrayView bytes);

} // namespace quilmet
