// The one writer through which every file of the program reaches the disk.
#pragma once

#include "files/countfiles.h"

#include <optional>
#include <QByteArray>
#include <QString>

namespace quilmet {

// Writes bytes to a temporary file beside path, which replaces path only once it is complete
// and on disk. Returns what went wrong, leaving an existing file at path as it was; nothing
// for bytes means a text could not be encoded, and nothing is written.
[[nodiscard]] std::optional<FileError> saveFile(const QString& path, const std::optional<QByteArray>& bytes);

} // namespace quilmet
