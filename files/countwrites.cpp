// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations that write the program's tally: its file's bytes, saved whole.
#include "files/countfiles.h"
#include "files/savefile.h"

namespace quilmet {

namespace {

// Saves the bytes bytesOf gives for the program's tally at path; nothing is written when a text
// cannot be encoded.
std::optional<FileError> writeTally(const QString& path,
                                    std::optional<QByteArray> (*bytesOf)(const CountTable&))
{
    const std::optional<QByteArray> bytes = bytesOf(Module1::tally().counts());
    if (!bytes)
        return FileError{path, FileFault::notEncodable.toString()};
    return saveFile(path, *bytes);
}

} // namespace

std::optional<FileError> writeStateFile(const QString& path)
{
    return writeTally(path, stateFileBytes);
}

std::optional<FileError> writeCsvExport(const QString& path)
{
    return writeTally(path, csvExportBytes);
}

std::optional<FileError> writeHtmlExport(const QString& path)
{
    return writeTally(path, htmlExportBytes);
}

} // namespace quilmet
