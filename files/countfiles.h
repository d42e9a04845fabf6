// The state file and the two exports of the program's tally, each written or read at a full path.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "model/tally.h"

namespace quilmet {

// What went wrong with a file operation, for the window that reports it.
struct FileError
{
    QString path;
    QString reason;       // the system's reason, or what is wrong with the file's content
    int line = 0;         // for a bad value in a state file: its line, counted from 1; else 0
    int valueOnLine = 0;  // and which value on that line, counted from 1
};

// Returns the bytes of the state file, the CSV export and the HTML export of a table, or nothing
// when a text cannot be encoded in code page 932.
std::optional<QByteArray> stateFileBytes(const CountTable& counts);
std::optional<QByteArray> csvExportBytes(const CountTable& counts);
std::optional<QByteArray> htmlExportBytes(const CountTable& counts);

// Each returns nothing on success, or what went wrong; on failure no count changes and an
// existing file at path is left as it was.
[[nodiscard]] std::optional<FileError> writeStateFile(const QString& path);
[[nodiscard]] std::optional<FileError> readStateFile(const QString& path);
[[nodiscard]] std::optional<FileError> writeCsvExport(const QString& path);
[[nodiscard]] std::optional<FileError> writeHtmlExport(const QString& path);

} // namespace quilmet
