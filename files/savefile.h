// The one writer through which every file of the program reaches the disk.
#pragma once

#include "files/countfiles.h"

#include <optional>
#include <QByteArrayView>
#include <QString>

namespace quilmet {

// Writes bytes to a temporary file beside path, which replaces path only once it is complete
// and on disk. Returns what went wrong, leaving an existing file at path as it was.
[[nodiscard]] std::optional<FileError> saveFile(const QString& path, QByteArrayView bytes);

} // namespace quilmet
