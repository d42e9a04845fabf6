// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a file, read through an open that refuses what is no file.
#pragma once

#include "system/fileerror.h"
#include "system/nativename.h"

#include <QByteArray>
#include <variant>

namespace quilmet {

// Returns at most maxSize bytes from the start of the regular file at path, or what went wrong.
// A directory, a pipe or a device is refused unopened, so that a writer waiting on a pipe goes on
// waiting; what takes the name's place after that look is opened without waiting for a writer
// or making a terminal the program's own, and refused all the same.
[[nodiscard]] std::variant<QByteArray, FileError> readFileStart(const NativeName& path, qsizetype maxSize);

} // namespace quilmet
