// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations that write the program's tally: its file's bytes, made at once, saved whole.
#include "countfiles/countfiles.h"
#include "system/savefile.h"

namespace quilmet {

namespace {

// Makes the bytes bytesOf gives for the program's tally now; the work saves them at its path.
// Nothing is written when a text cannot be encoded.
FileWork tallyWrite(std::optional<QByteArray> (*bytesOf)(const CountTable&))
{
    return [bytes = bytesOf(Module1::tally().counts())](const NativeName& path) {
        if (!bytes)
            return FileOutcome{FileError{shownName(path), FileFault::notEncodable.toString()}, {}};
        return FileOutcome{saveFile(path, *bytes), {}};
    };
}

// Runs a file operation at once, on the calling thread.
std::optional<FileError> runNow(const FileWork& work, const NativeName& path)
{
    FileOutcome outcome = work(path);
    if (!outcome.error && outcome.apply)
        outcome.apply();
    return outcome.error;
}

} // namespace

FileWork stateFileSave()
{
    return tallyWrite(stateFileBytes);
}

FileWork csvExport()
{
    return tallyWrite(csvExportBytes);
}

FileWork htmlExport()
{
    return tallyWrite(htmlExportBytes);
}

std::optional<FileError> writeStateFile(const NativeName& path)
{
    return runNow(stateFileSave(), path);
}

std::optional<FileError> readStateFile(const NativeName& path)
{
    return runNow(stateFileLoad(), path);
}

std::optional<FileError> writeCsvExport(const NativeName& path)
{
    return runNow(csvExport(), path);
}

std::optional<FileError> writeHtmlExport(const NativeName& path)
{
    return runNow(htmlExport(), path);
}

} // namespace quilmet
