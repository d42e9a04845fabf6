// What the fault tests share: a tally to compare with, and the files of a directory.
#pragma once

#include "model/tally.h"

#include <QDir>
#include <QFile>

namespace quilmet::testing {

// Returns a table whose cells all differ, so that any count a failed file action touched shows.
inline CountTable unchangedCounts()
{
    CountTable counts{};
    for (int i = 0; i < cellCount; ++i)
        counts[i] = static_cast<std::int16_t>(31000 - i * 397);
    return counts;
}

// Returns the names in a directory, hidden ones included, sorted.
inline QStringList directoryEntries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDir::Name);
}

// Writes a whole file; returns whether all of it was written.
inline bool createFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns a file's bytes, or nothing when it can't be read.
inline std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace quilmet::testing
