// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons Windows gives for a failed file operation, told in the program's language.
#include "system/systemerror.h"

#include <cerrno>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW-w64's headers lack.
constexpr unsigned long diskQuotaExceeded = 1295;

// Returns the errno whose reason tells the same as a Windows error, or 0 where none does.
int sameAsErrno(unsigned long error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
        return EIO;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return 0;
    }
}

} // namespace

QString windowsErrorReason(unsigned long error)
{
    if (const int errorNumber = sameAsErrno(error))
        return systemErrorReason(errorNumber);
    switch (error) {
    case diskQuotaExceeded: // the C library of Windows has no EDQUOT
        return u"ディスクの使用量の上限に達しています"_s;
    case ERROR_WRITE_PROTECT:
        return u"書き込みが禁止されたディスクです"_s;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return u"ファイル名に使えない文字があります"_s;
    case ERROR_NOT_READY:
        return u"デバイスの準備ができていません"_s;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return u"ほかのプログラムがファイルを使っています"_s;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
        return u"ネットワーク上の場所に届きません"_s;
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return u"元のファイルを置き換えられません"_s;
    default:
        break;
    }
    // Any other value: the system's own text, in the language the user chose for Windows.
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason =
        size > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed() : QString();
    LocalFree(text);
    if (reason.isEmpty())
        reason = u"Windows のエラー %1"_s.arg(error);
    return reason;
}

} // namespace quilmet
