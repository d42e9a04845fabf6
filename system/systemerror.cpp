// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons the system gives for a failed file operation, told in the program's language.
#include "system/systemerror.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quilmet {

QString systemErrorReason(int errorNumber)
{
    // Every value that the calls of the writer and the load may give, as their manual pages list
    // them, and those a network or FUSE file system passes on. Values that a system does not
    // define are left out there.
    switch (errorNumber) {
    case ENOSPC:
        return u"ディスクに空きがありません"_s;
#ifdef EDQUOT
    case EDQUOT:
        return u"ディスクの使用量の上限に達しています"_s;
#endif
    case EACCES:
        return u"アクセスが許可されていません"_s;
    case EPERM:
        return u"この操作は許可されていません"_s;
    case EROFS:
        return u"読み取り専用のファイルシステムです"_s;
    case ENOENT:
        return u"ファイルまたはフォルダーがありません"_s;
    case ENOTDIR:
        return u"パスの途中にフォルダーではないものがあります"_s;
    case EISDIR:
        return u"フォルダーです"_s;
    case ENAMETOOLONG:
        return u"名前が長すぎます"_s;
    case ELOOP:
        return u"シンボリックリンクが循環しているか、多すぎます"_s;
    case EIO:
        return u"入出力エラーが起きました"_s;
    case EBUSY:
        return u"ファイルまたは装置が使用中です"_s;
    case ETXTBSY:
        return u"実行中のプログラムのファイルです"_s;
    case EINVAL:
        return u"ファイルシステムがこの名前または操作を受け付けません"_s;
    case EMFILE:
        return u"開いているファイルが多すぎます"_s;
    case ENFILE:
        return u"システム全体で開いているファイルが多すぎます"_s;
    case ENOMEM:
        return u"メモリーが足りません"_s;
    case EFBIG:
        return u"ファイルが大きすぎます"_s;
    case EEXIST:
        return u"同じ名前のものがすでにあります"_s;
    case ENOTEMPTY:
        return u"フォルダーが空ではありません"_s;
    case EXDEV:
        return u"別のファイルシステムをまたいでいます"_s;
    case EMLINK:
        return u"リンクが多すぎます"_s;
    case ENXIO:
        return u"装置またはアドレスがありません"_s;
    case ENODEV:
        return u"装置がありません"_s;
    case EAGAIN:
        return u"今は使えません。あとでもう一度試してください"_s;
    case EINTR:
        return u"操作が中断されました"_s;
    case EBADF:
        return u"ファイルが正しく開かれていません"_s;
    case EFAULT:
        return u"プログラムの内部で不正なアドレスが渡されました"_s;
    case EPIPE:
        return u"読む側がいなくなりました"_s;
    case E2BIG:
        return u"属性の値が大きすぎます"_s;
    case ERANGE:
        return u"値が範囲を超えています"_s;
    case ENOSYS:
        return u"ファイルシステムがこの操作に対応していません"_s;
#ifdef EOVERFLOW
    case EOVERFLOW:
        return u"ファイルの大きさや番号が扱える範囲を超えています"_s;
#endif
#ifdef EOPNOTSUPP
    case EOPNOTSUPP:
        return u"この操作には対応していません"_s;
#endif
#if defined(ENOTSUP) && (!defined(EOPNOTSUPP) || ENOTSUP != EOPNOTSUPP)
    case ENOTSUP:
        return u"この機能には対応していません"_s;
#endif
#ifdef ENODATA
    case ENODATA:
        return u"その属性はありません"_s;
#endif
#ifdef EDESTADDRREQ
    case EDESTADDRREQ:
        return u"送り先が決まっていません"_s;
#endif
#ifdef ENOTCONN
    case ENOTCONN:
        return u"ファイルシステムとの接続が切れています"_s;
#endif
#ifdef ESTALE
    case ESTALE:
        return u"ネットワーク上のファイルが古くなり、使えなくなりました"_s;
#endif
#ifdef ETIMEDOUT
    case ETIMEDOUT:
        return u"応答がないまま時間切れになりました"_s;
#endif
#ifdef EREMOTEIO
    case EREMOTEIO:
        return u"ネットワークの向こうで入出力エラーが起きました"_s;
#endif
#ifdef ENOLCK
    case ENOLCK:
        return u"ファイルをロックできません"_s;
#endif
    default:
        // The C library's text follows the locale the application set from the environment.
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

} // namespace quilmet
