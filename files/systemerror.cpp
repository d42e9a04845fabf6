// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons the system gives for a failed file operation, told in the program's language.
#include "files/systemerror.h"

#include <cerrno>
#include <cstring>

namespace quilmet {

QString systemErrorReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral(u"ディスクに空きがありません");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral(u"ディスクの使用量の上限に達しています");
#endif
    case EACCES:
        return QStringLiteral(u"アクセスが許可されていません");
    case EPERM:
        return QStringLiteral(u"この操作は許可されていません");
    case EROFS:
        return QStringLiteral(u"読み取り専用のファイルシステムです");
    case ENOENT:
        return QStringLiteral(u"ファイルまたはフォルダーがありません");
    case ENOTDIR:
        return QStringLiteral(u"パスの途中にフォルダーではないものがあります");
    case EISDIR:
        return QStringLiteral(u"フォルダーです");
    case ENAMETOOLONG:
        return QStringLiteral(u"名前が長すぎます");
    case ELOOP:
        return QStringLiteral(u"シンボリックリンクが循環しているか、多すぎます");
    case EIO:
        return QStringLiteral(u"入出力エラーが起きました");
    case EBUSY:
        return QStringLiteral(u"ファイルまたは装置が使用中です");
    case ETXTBSY:
        return QStringLiteral(u"実行中のプログラムのファイルです");
    case EINVAL:
        return QStringLiteral(u"ファイルシステムがこの名前または操作を受け付けません");
    case EMFILE:
        return QStringLiteral(u"開いているファイルが多すぎます");
    default:
        // The C library's text follows the locale the application set from the environment.
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

} // namespace quilmet
