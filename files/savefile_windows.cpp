// SPDX-License-Identifier: GPL-3.0-or-later
// The durable replace on Windows calls, each step checked: write a new file, flush it, rename it over.
#include "files/countfiles.h"
#include "files/savefile.h"
#include "files/systemerror.h"
#include "files/temporaryname.h"
#include "files/windowsfiles.h"

#include <algorithm>
#include <QFileInfo>
#include <utility>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quilmet {

namespace {

// A handle closed when it goes unless closed (and checked) before.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Closes the handle; returns the error of the close, 0 when it succeeded.
    DWORD close()
    {
        if (!isValid())
            return 0;
        const bool closed = CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0;
        return closed ? 0 : GetLastError();
    }

private:
    HANDLE m_handle;
};

// Writes all of bytes and flushes them to the disk; returns the error of a failure, 0 if none.
DWORD writeAll(HANDLE file, QByteArrayView bytes)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file, next, DWORD(std::min<qsizetype>(left, 1 << 30)), &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        next += written;
        left -= written;
    }
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

// Returns whether an existing path is a file on a disk rather than a console, port or pipe.
bool isDiskFile(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file.isValid() || GetFileType(file.get()) == FILE_TYPE_DISK;
}

} // namespace

std::optional<FileError> saveFile(const QString& path, QByteArrayView bytes)
{
    const auto failure = [&](DWORD error) { return FileError{path, windowsErrorReason(error)}; };
    const auto notAFile = [&] { return FileError{path, FileFault::notAFile.toString()}; };
    const std::wstring target = nativePath(path);
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return notAFile();

    // The new file takes the old one's attributes, so that a hidden file stays hidden. A folder or
    // a device at path is refused before anything is made, and so is a read-only file, which
    // Windows keeps from being replaced (Wine's rename would replace it all the same).
    const DWORD oldAttributes = GetFileAttributesW(target.c_str());
    const bool exists = oldAttributes != INVALID_FILE_ATTRIBUTES;
    if (exists && ((oldAttributes & FILE_ATTRIBUTE_DIRECTORY) || !isDiskFile(target)))
        return notAFile();
    if (exists && (oldAttributes & FILE_ATTRIBUTE_READONLY))
        return failure(ERROR_ACCESS_DENIED);
    const DWORD attributes =
        exists ? oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
               : FILE_ATTRIBUTE_NORMAL;

    // Beside the target, so that the replace is a rename within one volume.
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        temporary = nativePath(info.dir().filePath(QString::fromLatin1(temporaryFileName())));
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        error = created == INVALID_HANDLE_VALUE ? GetLastError() : 0;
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
    if (const DWORD closed = file.close())
        return discard(closed);

    // One rename within the volume: the old file is whole until it is the new one, and the rename
    // is on the disk when the call returns. An old file that another program holds without letting
    // it be deleted makes the rename fail. (ReplaceFileW would keep more of the old file's
    // properties, but where it fails it may leave a temporary file of its own behind.)
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return discard(GetLastError());
    return std::nullopt;
}

} // namespace quilmet
