// SPDX-License-Identifier: GPL-3.0-or-later
// What went wrong with a file operation, as the windows report it.
#pragma once

#include <QString>
#include <QStringView>

namespace quilmet {

// What is wrong, told to the user in the program's language, when the system gives no reason.
namespace FileFault {
inline constexpr QStringView notAFile = u"普通のファイルではありません";
inline constexpr QStringView notStored = u"書き込んだ内容がファイルに残りませんでした";
// %1 the system's reason why the folder could not be synced.
inline constexpr QStringView maybeNotOnDisk =
    u"新しいファイルに置き換えましたが、まだディスクに書き込まれていないかもしれません（%1）";
// %1 the system's reason why writing the file over failed once its first bytes were written.
inline constexpr QStringView mayBeIncomplete =
    u"ファイルの上に書き込む途中で失敗したので、ファイルが不完全になっているかもしれません（%1）";
inline constexpr QStringView noAnswer = u"ドライブが応答しませんでした";
// A write of the file that the drive holds, still changing it: this one may not go over it yet.
inline constexpr QStringView earlierWriteRunning = u"このファイルへの前の書き込みがまだ終わっていません";
// A write given up since another write (of this run or another) changed the file after it began.
inline constexpr QStringView changedMeanwhile =
    u"書き込みを始めたあとでほかの書き込みがこのファイルを変えたので、この書き込みはやめました";
inline constexpr QStringView noAnswerWhileWriting =
    u"ドライブが応答しませんでした。ドライブが応答を取り戻したとき、ファイルが書き込まれるかもしれません";
} // namespace FileFault

// What went wrong with a file operation, for the window that reports it.
struct FileError
{
    QString path;        // as the program shows it, decoded from the path the file was opened at
    QString reason;      // the system's reason, or what is wrong with the file's content
    int line = 0;        // for a bad value in a state file: its line, counted from 1; else 0
    int valueOnLine = 0; // and which value on that line, counted from 1
    // Whether the file was saved all the same: the new file took the old one's place, and only
    // what came after (the folder's sync) failed.
    bool fileReplaced = false;
};

} // namespace quilmet
