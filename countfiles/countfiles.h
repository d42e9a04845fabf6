// SPDX-License-Identifier: GPL-3.0-or-later
// The state file and the two exports of the program's tally, each written or read at a full path.
#pragma once

#include "model/tally.h"
#include "system/fileerror.h"
#include "system/nativename.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <variant>

namespace quilmet {

// What is wrong with a count file's content, told to the user in the program's language.
namespace FileFault {
inline constexpr QStringView notEncodable = u"文字をコードページ 932 に変換できません";
inline constexpr QStringView endsEarly = u"153 個の値の前でファイルが終わっています";
inline constexpr QStringView emptyValue = u"空の値があります";
inline constexpr QStringView notANumber = u"整数ではない値があります";
inline constexpr QStringView outOfRange = u"-32768 から 32767 の範囲を超える値があります";
inline constexpr QStringView valueTooLong = u"長すぎる値があります";
// A file that the writer's write over it left unfinished: it starts with the NUL that stands for its
// first byte until the rest is on the disk.
inline constexpr QStringView unfinishedSave = u"保存が途中で終わったファイルで、最後まで書き込まれていません";
} // namespace FileFault

// What a file operation found: its failure, or on success what is left to do on the thread of the
// program's windows (a load replaces the counts there).
struct FileOutcome
{
    std::optional<FileError> error;
    std::function<void()> apply;
};

// A file operation past its press: whatever it writes is already made, the file not yet touched.
// It touches the file at the path it is given and nothing of the program's, so that it can run on a
// thread that a drive may hold.
using FileWork = std::function<FileOutcome(const NativeName& path)>;

// Each makes a file operation at the press: a save or an export makes its bytes from the counts of
// this moment; a load reads and checks the file, and its outcome replaces the counts.
FileWork stateFileSave();
FileWork stateFileLoad();
FileWork csvExport();
FileWork htmlExport();

// Returns the bytes of the state file, the CSV export and the HTML export of a table, or nothing
// when a text cannot be encoded in code page 932.
std::optional<QByteArray> stateFileBytes(const CountTable& counts);
std::optional<QByteArray> csvExportBytes(const CountTable& counts);
std::optional<QByteArray> htmlExportBytes(const CountTable& counts);

// Each runs its file operation at path on the calling thread; returns nothing on success, or what
// went wrong; on failure no count changes and an existing file at path is left as it was. The load reads no
// more than stateFileReadSize bytes.
[[nodiscard]] std::optional<FileError> writeStateFile(const NativeName& path);
[[nodiscard]] std::optional<FileError> readStateFile(const NativeName& path);
[[nodiscard]] std::optional<FileError> writeCsvExport(const NativeName& path);
[[nodiscard]] std::optional<FileError> writeHtmlExport(const NativeName& path);

// The bytes a state file is read to: a value is at most 64 bytes and its line end at most 2, so
// every file is accepted or refused within them, whatever follows.
inline constexpr qsizetype stateFileReadSize = cellCount * 66;

// Reads and checks the state file at path as a load does, on the calling thread, and returns its
// counts, or what went wrong with the path as the program shows it. Changes no count.
std::variant<CountTable, FileError> loadStateFile(const NativeName& path);

// Returns the 153 values of a state file in walking order, or the first fault with its place;
// the error's path is left empty.
std::variant<CountTable, FileError> parseStateFile(QByteArrayView bytes);

} // namespace quilmet
