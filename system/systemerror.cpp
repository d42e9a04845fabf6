// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons the system gives for a failed file operation, told in the program's language.
#include "system/systemerror.h"

#include <cerrno>
#include <cstring>

namespace quilmet {

QString systemErrorReason(int errorNumber)
{
    // Every value that the calls of the writer and the load may give, as their manual pages list
    // them, and those a network or FUSE file system passes on. Values that a system does not
    // define are left out there.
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
    case ENFILE:
        return QStringLiteral(u"システム全体で開いているファイルが多すぎます");
    case ENOMEM:
        return QStringLiteral(u"メモリーが足りません");
    case EFBIG:
        return QStringLiteral(u"ファイルが大きすぎます");
    case EEXIST:
        return QStringLiteral(u"同じ名前のものがすでにあります");
    case ENOTEMPTY:
        return QStringLiteral(u"フォルダーが空ではありません");
    case EXDEV:
        return QStringLiteral(u"別のファイルシステムをまたいでいます");
    case EMLINK:
        return QStringLiteral(u"リンクが多すぎます");
    case ENXIO:
        return QStringLiteral(u"装置またはアドレスがありません");
    case ENODEV:
        return QStringLiteral(u"装置がありません");
    case EAGAIN:
        return QStringLiteral(u"今は使えません。あとでもう一度試してください");
    case EINTR:
        return QStringLiteral(u"操作が中断されました");
    case EBADF:
        return QStringLiteral(u"ファイルが正しく開かれていません");
    case EFAULT:
        return QStringLiteral(u"プログラムの内部で不正なアドレスが渡されました");
    case EPIPE:
        return QStringLiteral(u"読む側がいなくなりました");
    case E2BIG:
        return QStringLiteral(u"属性の値が大きすぎます");
    case ERANGE:
        return QStringLiteral(u"値が範囲を超えています");
    case ENOSYS:
        return QStringLiteral(u"ファイルシステムがこの操作に対応していません");
#ifdef EOVERFLOW
    case EOVERFLOW:
        return QStringLiteral(u"ファイルの大きさや番号が扱える範囲を超えています");
#endif
#ifdef EOPNOTSUPP
    case EOPNOTSUPP:
        return QStringLiteral(u"この操作には対応していません");
#endif
#if defined(ENOTSUP) && (!defined(EOPNOTSUPP) || ENOTSUP != EOPNOTSUPP)
    case ENOTSUP:
        return QStringLiteral(u"この機能には対応していません");
#endif
#ifdef ENODATA
    case ENODATA:
        return QStringLiteral(u"その属性はありません");
#endif
#ifdef EDESTADDRREQ
    case EDESTADDRREQ:
        return QStringLiteral(u"送り先が決まっていません");
#endif
#ifdef ENOTCONN
    case ENOTCONN:
        return QStringLiteral(u"ファイルシステムとの接続が切れています");
#endif
#ifdef ESTALE
    case ESTALE:
        return QStringLiteral(u"ネットワーク上のファイルが古くなり、使えなくなりました");
#endif
#ifdef ETIMEDOUT
    case ETIMEDOUT:
        return QStringLiteral(u"応答がないまま時間切れになりました");
#endif
#ifdef EREMOTEIO
    case EREMOTEIO:
        return QStringLiteral(u"ネットワークの向こうで入出力エラーが起きました");
#endif
#ifdef ENOLCK
    case ENOLCK:
        return QStringLiteral(u"ファイルをロックできません");
#endif
    default:
        // The C library's text follows the locale the application set from the environment.
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

} // namespace quilmet
