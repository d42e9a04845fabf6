// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded read of a file on Windows: one open, reads up to the bound, one close.
#include "files/windowsfiles.h"

#include <QDir>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quilmet {

std::optional<FileError> readFileStartWindows(const QString& path, qint64 bound, QByteArray& bytes)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const auto failure = [&](DWORD error) { return FileError{path, windowsErrorReason(error)}; };
    const auto notAFile = [&] { return FileError{path, FileFault::notAFile.toString()}; };

    // Others may read the file meanwhile, but not write it.
    HANDLE file = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory can't be opened as a file at all; say what it is rather than "access denied".
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return notAFile();
        return failure(error);
    }
    struct Closer
    {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{file};

    // A console, a printer port or a pipe holds no values; reading one could wait for ever.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK)
        return notAFile();
    if (!GetFileInformationByHandle(file, &information))
        return failure(GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return notAFile();

    bytes.resize(bound);
    qint64 filled = 0;
    while (filled < bound) {
        DWORD read = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<qint64>(bound - filled, 1 << 20));
        if (!ReadFile(file, bytes.data() + filled, wanted, &read, nullptr)) {
            const DWORD error = GetLastError();
            bytes.clear();
            return failure(error);
        }
        if (read == 0)
            break;
        filled += read;
    }
    bytes.truncate(filled);
    return std::nullopt;
}

} // namespace quilmet
