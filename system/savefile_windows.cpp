// SPDX-License-Identifier: GPL-3.0-or-later
// The durable save on Windows calls, each step checked: write a new file, flush it, rename it over; or,
// where a new file could not stand in for the old one, write the old one in place.
#include "system/fileerror.h"
#include "system/handle.h"
#include "system/savefile.h"
#include "system/systemerror.h"
#include "system/temporaryname.h"
#include "system/windowsfiles.h"
#include "system/writeorder.h"

#include <algorithm>
#include <QFileInfo>
#include <QScopeGuard>
#include <utility>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace quilmet {

namespace {

// Writes all of bytes from where the file stands; returns the error of a failure, 0 if none, and
// sets started once a byte may have reached the file.
DWORD writeBytes(HANDLE file, QByteArrayView bytes, bool& started)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        const bool wrote =
            WriteFile(file, next, DWORD(std::min<qsizetype>(left, 1 << 30)), &written, nullptr);
        // A failed write may still have put some of its bytes in the file.
        started = started || written > 0;
        if (!wrote)
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        next += written;
        left -= written;
    }
    return 0;
}

// Writes all of bytes and flushes them to the disk; returns the error of a failure, 0 if none.
DWORD writeAll(HANDLE file, QByteArrayView bytes)
{
    bool started = false;
    if (const DWORD error = writeBytes(file, bytes, started))
        return error;
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

// Returns whether an existing path is a file on a disk rather than a console, port or pipe.
bool isDiskFile(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file.isValid() || GetFileType(file.get()) == FILE_TYPE_DISK;
}

// Returns whether another program holds the file open without letting it be deleted, which keeps
// any file from taking its place.
bool isHeld(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file.isValid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

// Returns whether the file at path has other names (hard links), which a new file taking its place
// would leave with the old content. A file that can't be looked at this way is left to the
// replace, which then says why it fails.
bool hasOtherNames(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    return file.isValid() && GetFileInformationByHandle(file.get(), &information) &&
           information.nNumberOfLinks > 1;
}

// Returns who owns an open file and who may do what with it, as bytes to compare: its owner, and
// its access list with whether it takes entries from its folder; nothing when the system can't tell.
std::optional<QByteArray> accessOf(HANDLE file)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    const auto freeDescriptor = qScopeGuard([descriptor] { LocalFree(descriptor); });
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
        return std::nullopt;
    QByteArray access;
    if (owner && IsValidSid(owner))
        access.append(static_cast<const char*>(owner), GetLengthSid(owner));
    access.append(control & SE_DACL_PROTECTED ? 'P' : 'I');
    // A file system without access lists (FAT) gives none: everyone may do everything.
    if (dacl)
        access.append(reinterpret_cast<const char*>(dacl), dacl->AclSize);
    return access;
}

// Returns whether the new file, made beside the old one, would change who owns it or who may do
// what with it by taking its place: where the old file has an access list of its own (entries not
// inherited from the folder), was moved from another folder, or belongs to someone else. Where the
// new file's can be read but the old one's can't, the old one may well differ. Where not even the
// new file's can be read, the file system keeps none that could be lost.
bool changesAccess(const std::wstring& target, HANDLE created)
{
    const std::optional<QByteArray> newAccess = accessOf(created);
    if (!newAccess)
        return false;
    Handle old(CreateFileW(target.c_str(), READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::optional<QByteArray> oldAccess = old.isValid() ? accessOf(old.get()) : std::nullopt;
    return !oldAccess || *oldAccess != *newAccess;
}

// Opens the file at path for writing over it, letting others only read it while it is written;
// where another program holds it open letting others do anything with it (read, write and delete),
// as that program allows. A program that keeps others from deleting the file wants it as it is.
// Fails as CreateFileW does, with the error for GetLastError.
HANDLE openToWriteOver(const std::wstring& path)
{
    const auto open = [&](DWORD share) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };
    const HANDLE file = open(FILE_SHARE_READ);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION)
        return file;
    if (isHeld(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return open(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

// Writes bytes over the file itself, which keeps its links, owner and access list: from its first
// byte on, then cut to their length and flushed, each step checked. Once a byte may have reached
// the file, a failure says the file may now be incomplete.
std::optional<FileError> writeInPlace(const QString& path, const std::wstring& target, QByteArrayView bytes)
{
    Handle file(openToWriteOver(target));
    if (!file.isValid())
        return FileError{path, windowsErrorReason(GetLastError())};
    bool started = false;
    DWORD error = writeBytes(file.get(), bytes, started);
    if (!error) {
        started = true; // the cut changes the file even where no byte was written
        if (!SetEndOfFile(file.get()))
            error = GetLastError();
        else if (!FlushFileBuffers(file.get()))
            error = GetLastError();
    }
    if (const DWORD closed = file.close(); !error)
        error = closed;
    if (!error)
        return std::nullopt;
    const QString reason = windowsErrorReason(error);
    if (!started)
        return FileError{path, reason};
    return FileError{path, FileFault::mayBeIncomplete.toString().arg(reason)};
}

} // namespace

// A new file takes its folder's access list, whatever the access asked for.
std::optional<FileError> saveFile(const NativeName& path, QByteArrayView bytes, NewFileAccess)
{
    const auto failure = [&](DWORD error) { return FileError{path, windowsErrorReason(error)}; };
    const auto notAFile = [&] { return FileError{path, FileFault::notAFile.toString()}; };
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return notAFile();
    // Checked before the path goes to Windows, which would otherwise drop or read parts of the name.
    if (const std::optional<QString> fault = windowsNameFault(path))
        return FileError{path, *fault};
    const std::wstring target = nativePath(path);
    WriteTurn turn(path);
    // The file itself changes only in this write's turn; see WriteTurn.
    const auto inPlace = [&]() -> std::optional<FileError> {
        if (const std::optional<QString> reason = turn.holdFile())
            return FileError{path, *reason};
        return writeInPlace(path, target, bytes);
    };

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
    if (exists && hasOtherNames(target))
        return inPlace();

    // Beside the target, so that the replace is a rename within one volume.
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        temporary = nativePath(info.dir().filePath(QString::fromLatin1(temporaryFileName())));
        created = CreateFileW(temporary.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, CREATE_NEW,
                              attributes, nullptr);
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
    // Where the new file can't take the old one's place, the old one is written in place, which
    // keeps everything about it but its bytes.
    const auto writeOldInPlace = [&] {
        file.close();
        DeleteFileW(temporary.c_str());
        return inPlace();
    };
    // Only a new file that stands in for the old one exactly takes its place.
    if (exists && changesAccess(target, file.get()))
        return writeOldInPlace();
    if (const DWORD written = writeAll(file.get(), bytes))
        return discard(written);
    if (const DWORD closed = file.close())
        return discard(closed);

    // One rename within the volume: the old file is whole until it is the new one, and the rename
    // is on the disk when the call returns. Windows replaces no file that another program holds
    // open, and says only "access denied" then: where the holder keeps others from deleting the
    // file, the save says the file is in use; where it lets others do anything with it (or where
    // only the replace is denied), the old file is written in place, as the holder allows.
    // (ReplaceFileW would keep more of the old file's properties, but where it fails it may leave
    // a temporary file of its own behind.)
    if (const std::optional<QString> reason = turn.holdFile()) {
        DeleteFileW(temporary.c_str());
        return FileError{path, *reason};
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            return discard(error);
        return isHeld(target) ? discard(ERROR_SHARING_VIOLATION) : writeOldInPlace();
    }
    return std::nullopt;
}

} // namespace quilmet
