// SPDX-License-Identifier: GPL-3.0-or-later
// The durable replace of a file on Windows: a complete temporary file beside it takes its place.
#include "files/systemerror.h"
#include "files/windowsfiles.h"

#include <QDir>
#include <QFileInfo>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quilmet {

namespace {

// A handle closed on every way out; close() reports whether the last writes reached the file.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    bool close()
    {
        if (!isValid())
            return true;
        const bool closed = CloseHandle(m_handle) != 0;
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE m_handle;
};

// Writes all of bytes and flushes them to the disk; returns 0 or the error.
DWORD writeAll(HANDLE file, QByteArrayView bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<qint64>(left, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        data += written;
        left -= written;
    }
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

} // namespace

std::optional<FileError> replaceFileWindows(const QString& path, QByteArrayView bytes)
{
    const auto failure = [&](DWORD error) { return FileError{path, windowsErrorReason(error)}; };
    const std::wstring target = nativePath(path);

    // The temporary file takes the old file's attributes, so that a hidden file stays hidden. A
    // directory at path is refused before anything is made, and so is a read-only file, which Windows
    // keeps from being replaced (Wine's rename would replace it all the same). The rename below is
    // MoveFileExW: ReplaceFileW would keep more of the old file's properties, but where it fails it
    // may leave a temporary file of its own behind.
    const DWORD oldAttributes = GetFileAttributesW(target.c_str());
    const bool targetExists = oldAttributes != INVALID_FILE_ATTRIBUTES;
    if (targetExists && (oldAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return failure(ERROR_ACCESS_DENIED);
    const DWORD attributes =
        targetExists ? oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
                     : FILE_ATTRIBUTE_NORMAL;

    // Beside the target, so that the replace is a rename within one volume.
    const QFileInfo info(path);
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = nativePath(info.dir().filePath(
            QStringLiteral(u"%1.%2-%3.tmp").arg(info.fileName()).arg(GetCurrentProcessId()).arg(attempt)));
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        error = GetLastError();
        if (created == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return failure(error);
    }
    Handle file(created);
    if (!file.isValid())
        return failure(error);

    const auto discard = [&](DWORD cause) {
        file.close();
        DeleteFileW(temporary.c_str());
        return failure(cause);
    };
    if (const DWORD written = writeAll(file.get(), bytes))
        return discard(written);
    if (!file.close())
        return discard(GetLastError());

    // One rename within the volume: the old file is whole until it is the new one. An old file that
    // another program holds without letting it be deleted makes the rename fail.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return discard(GetLastError());
    return std::nullopt;
}

} // namespace quilmet
