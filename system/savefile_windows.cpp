// SPDX-License-Identifier: GPL-3.0-or-later
// The durable save on Windows calls, each step checked: write a new file, flush it, rename it over
// once the old one stands as the save found it; or, where a new file could not stand in for the old
// one, write the old one in place under its lock.
#include "system/fileerror.h"
#include "system/handle.h"
#include "system/savefile.h"
#include "system/systemerror.h"
#include "system/temporaryname.h"
#include "system/windowsfiles.h"
#include "system/writeorder.h"

#include <algorithm>
#include <QDeadlineTimer>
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

// Opens the file at path for writing over it, and reading it back where the user may, letting
// others only read it while it is written; where another program holds it open letting others do
// anything with it (read, write and delete), as that program allows. A program that keeps others
// from deleting the file wants it as it is. Fails as CreateFileW does, with the error for
// GetLastError; sets readable for a handle that may read.
HANDLE openToWriteOver(const std::wstring& path, bool& readable)
{
    const auto open = [&](DWORD share) {
        // Its state is read through the handle too, which writing alone does not let.
        for (const DWORD access :
             {GENERIC_READ | GENERIC_WRITE, DWORD(GENERIC_WRITE | FILE_READ_ATTRIBUTES)}) {
            readable = access & GENERIC_READ;
            const HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
                return file;
        }
        return INVALID_HANDLE_VALUE;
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

// Returns how the open file stands: its volume, its number there, when it last changed and its size.
FileState stateOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(file, &information) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return FileState{true};
    return FileState{true, information.dwVolumeSerialNumber,
                     std::uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
                     std::max(basic.ChangeTime.QuadPart, basic.LastWriteTime.QuadPart) * 100,
                     std::int64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow};
}

// Returns how the file at path stands, or that there is none.
FileState stateAt(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.isValid() ? stateOf(file.get()) : FileState{};
}

// Takes the lock that every run's writer holds on a file while it changes it, within
// earlierWriteWait; returns the error of a failure, ERROR_LOCK_VIOLATION for another write that
// holds it still. The lock is on one byte far past any file's end, so that it keeps no program
// from reading or writing the file itself; it goes with the handle.
DWORD lockForChange(HANDLE file)
{
    const QDeadlineTimer deadline(earlierWriteWait);
    for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 20)) {
        OVERLAPPED farPastTheEnd{};
        farPastTheEnd.Offset = 0xffffffff;
        farPastTheEnd.OffsetHigh = 0x7fffffff;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &farPastTheEnd))
            return 0;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? 0 : error;
        if (deadline.hasExpired())
            return ERROR_LOCK_VIOLATION;
        Sleep(pause);
    }
}

// Writes part at offset; returns the error of a failure, 0 if none, and sets touched once a byte
// may have reached the file.
DWORD writeAt(HANDLE file, QByteArrayView part, qint64 offset, bool& touched)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        return GetLastError();
    return writeBytes(file, part, touched);
}

// Reads the file back; returns whether it holds bytes and nothing more.
bool holds(HANDLE file, QByteArrayView bytes)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return false;
    QByteArray read(bytes.size() + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < read.size()) {
        DWORD part = 0;
        if (!ReadFile(file, read.data() + got, DWORD(read.size() - got), &part, nullptr))
            return false;
        if (part == 0)
            break;
        got += part;
    }
    return QByteArrayView(read).first(got) == bytes;
}

// Writes bytes over the file itself, which keeps its links, owner and access list, under the
// file's lock from the first byte to the last: a NUL for the first byte, flushed, then the rest,
// cut to their length and flushed, then the first byte, flushed, and the whole read back where the
// program may read it; each step checked. Once a byte may have reached the file, a failure says the
// file may now be incomplete.
std::optional<FileError> writeInPlace(const QString& path, const std::wstring& target, QByteArrayView bytes,
                                      WriteTurn& turn)
{
    bool readable = false;
    Handle file(openToWriteOver(target, readable));
    if (!file.isValid())
        return FileError{path, windowsErrorReason(GetLastError())};
    if (const DWORD error = lockForChange(file.get()))
        return FileError{path, error == ERROR_LOCK_VIOLATION ? FileFault::earlierWriteRunning.toString()
                                                             : windowsErrorReason(error)};
    if (!turn.mayChange(stateOf(file.get())))
        return FileError{path, FileFault::changedMeanwhile.toString()};
    static constexpr char unfinished = '\0';
    bool touched = false;
    DWORD error = 0;
    const auto flush = [&] {
        if (!error && !FlushFileBuffers(file.get()))
            error = GetLastError();
    };
    if (!bytes.isEmpty()) {
        error = writeAt(file.get(), QByteArrayView(&unfinished, 1), 0, touched);
        flush();
        if (!error)
            error = writeAt(file.get(), bytes.sliced(1), 1, touched);
    }
    if (!error) {
        // The cut changes the file even where no byte was written.
        if (SetEndOfFile(file.get()))
            touched = true;
        else
            error = GetLastError();
    }
    flush();
    if (!error && !bytes.isEmpty())
        error = writeAt(file.get(), bytes.first(1), 0, touched);
    flush();
    QString reason = error ? windowsErrorReason(error) : QString();
    if (!error && readable && !holds(file.get(), bytes))
        reason = FileFault::notStored.toString();
    if (touched)
        turn.changed(stateOf(file.get()));
    // The close lets the lock go.
    if (const DWORD closed = file.close(); reason.isEmpty() && closed)
        reason = windowsErrorReason(closed);
    if (reason.isEmpty())
        return std::nullopt;
    return FileError{path, touched ? FileFault::mayBeIncomplete.toString().arg(reason) : reason};
}

// Puts the new file at temporary in the target's place, once the file there stands as the write
// began from it (or as an earlier write of this run left it), looked at under the file's lock.
// Windows replaces no file that is open, this lock's own handle among them: the lock goes just
// before the rename. Returns the error of a failure, 0 if none; ERROR_LOCK_VIOLATION for another
// write still changing the file, ERROR_NOT_SAME_DEVICE for one that changed it meanwhile.
DWORD putInPlace(const std::wstring& temporary, const std::wstring& target, WriteTurn& turn)
{
    FileState now;
    {
        Handle current(CreateFileW(target.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (current.isValid()) {
            if (const DWORD error = lockForChange(current.get()))
                return error;
            now = stateOf(current.get());
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            now = stateAt(target);
        }
    }
    if (!turn.mayChange(now))
        return ERROR_NOT_SAME_DEVICE;
    // Where there was no file, the new one takes the name only while none has it.
    const DWORD replace = now.exists ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(temporary.c_str(), target.c_str(), replace | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? ERROR_NOT_SAME_DEVICE : error;
    }
    turn.changed(stateAt(target));
    return 0;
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
    WriteTurn turn(stateAt(target));
    const auto inPlace = [&] { return writeInPlace(path, target, bytes, turn); };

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
    const DWORD placed = putInPlace(temporary, target, turn);
    if (placed == ERROR_LOCK_VIOLATION || placed == ERROR_NOT_SAME_DEVICE) {
        DeleteFileW(temporary.c_str());
        return FileError{path, placed == ERROR_LOCK_VIOLATION ? FileFault::earlierWriteRunning.toString()
                                                              : FileFault::changedMeanwhile.toString()};
    }
    if (placed == ERROR_ACCESS_DENIED || placed == ERROR_SHARING_VIOLATION)
        return isHeld(target) ? discard(ERROR_SHARING_VIOLATION) : writeOldInPlace();
    if (placed)
        return discard(placed);
    return std::nullopt;
}

} // namespace quilmet
