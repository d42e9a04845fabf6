// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a file read with Windows calls: a look at the name, an open that lets no one write
// meanwhile, a type check, reads.
#include "system/boundedread.h"
#include "system/fileerror.h"
#include "system/handle.h"
#include "system/systemerror.h"
#include "system/windowsfiles.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quilmet {

std::variant<QByteArray, FileError> readFileStart(const NativeName& path, qsizetype maxSize)
{
    const std::wstring native = nativePath(path);
    const auto failure = [&](DWORD error) { return FileError{path, windowsErrorReason(error)}; };
    const auto notAFile = [&] { return FileError{path, FileFault::notAFile.toString()}; };

    // A device's name opens the device, which may answer to being opened (a port, a printer): it
    // is refused unopened, as is anything else that is no file.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (isDeviceName(QStringView(path).sliced(slash + 1)))
        return notAFile();
    // Others may read the file meanwhile, but not write it.
    const Handle opened(CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!opened.isValid()) {
        const DWORD error = GetLastError();
        // A directory can't be opened as a file at all; say what it is rather than "access denied".
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return notAFile();
        return failure(error);
    }
    const HANDLE file = opened.get();

    // A console, a printer port or a pipe holds no values; reading one could wait for ever.
    if (GetFileType(file) != FILE_TYPE_DISK)
        return notAFile();
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return failure(GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return notAFile();

    // A read may give fewer bytes than asked before the end: only a read that gives none is the end.
    QByteArray bytes(maxSize, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < maxSize) {
        DWORD read = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<qsizetype>(maxSize - filled, 1 << 20));
        if (!ReadFile(file, bytes.data() + filled, wanted, &read, nullptr))
            return failure(GetLastError());
        if (read == 0)
            break;
        filled += read;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace quilmet
