// SPDX-License-Identifier: GPL-3.0-or-later
// A file name or path as the system takes it, from the dialogs down to the calls that open the file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quilmet {

// A file name or path as the system gives it, which every operation on it uses: UTF-16 on
// Windows, bytes elsewhere, where a name need not be UTF-8 (old media carry Shift_JIS names).
#ifdef Q_OS_WIN
using NativeName = QString;
#else
using NativeName = QByteArray;
#endif

// Returns a name or path as the program shows it: invalid bytes as U+FFFD.
inline QString shownName(const NativeName& name)
{
#ifdef Q_OS_WIN
    return name;
#else
    return QFile::decodeName(name);
#endif
}

// Returns a name or path given as text (typed by the user, or made by the program) encoded as the
// system takes it. This is the one way from text to a path the files are opened at.
inline NativeName nativeName(const QString& name)
{
#ifdef Q_OS_WIN
    return name;
#else
    return QFile::encodeName(name);
#endif
}

// Returns a path of a folder and a name in it.
inline NativeName childPath(const NativeName& folder, const NativeName& name)
{
#ifdef Q_OS_WIN
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
#else
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
#endif
}

} // namespace quilmet
