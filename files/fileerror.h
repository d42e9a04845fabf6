// SPDX-License-Identifier: GPL-3.0-or-later
// What went wrong with a file operation, as the windows report it.
#pragma once

#include <QString>

namespace quilmet {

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
