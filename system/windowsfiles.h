// SPDX-License-Identifier: GPL-3.0-or-later
// What the file calls of the Windows build share: paths in Windows' long form, and Windows' rules for names.
#pragma once

#include "system/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringView>
#include <string>

namespace quilmet {

using namespace Qt::StringLiterals;

// Why Windows can't take a name as the name of a file, told to the user.
namespace WindowsNameFault {
// %1 the character.
inline constexpr QStringView character = u"ファイル名に「%1」は使えません";
inline constexpr QStringView trailing = u"ファイル名の終わりに「.」や空白は使えません";
// %1 the reserved name as given.
inline constexpr QStringView reserved = u"「%1」は Windows が装置に使う名前なので、ファイル名にできません";
} // namespace WindowsNameFault

// Returns an absolute path with "/" or "\" between its parts in the form that lifts Windows' limit
// of 260 characters: "\\?\C:\..." for a path on a drive, "\\?\UNC\server\share\..." for a network
// path; a path already in a device form, or one that is not absolute, comes back with "\" alone.
// The form turns off Windows' own clean-up of the path, so the path must already be clean.
inline QString longPathForm(QString path)
{
    path.replace(u'/', u'\\');
    if (path.startsWith(u"\\\\?\\") || path.startsWith(u"\\\\.\\"))
        return path;
    if (path.startsWith(u"\\\\"))
        return u"\\\\?\\UNC\\"_s + path.sliced(2);
    if (path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == u':' &&
        path[2] == u'\\')
        return u"\\\\?\\"_s + path;
    return path;
}

// Returns a path as the wide-character calls of Windows take it: made absolute and clean, in the
// long form, so that paths past 260 characters work whatever the system's settings.
inline std::wstring nativePath(const QString& path)
{
    return longPathForm(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdWString();
}

// Returns whether Windows takes the name (the last part of a path) for one of its devices, with or
// without an extension, in any case: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9.
inline bool isDeviceName(QStringView name)
{
    // Windows takes the part before the first dot, spaces at its end dropped, as the device.
    QStringView stem = name.first(name.contains(u'.') ? name.indexOf(u'.') : name.size());
    while (stem.endsWith(u' '))
        stem.chop(1);
    static constexpr QStringView plain[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const QStringView device : plain) {
        if (stem.compare(device, Qt::CaseInsensitive) == 0)
            return true;
    }
    // The ports go by the digits 1 to 9 and by the superscripts ¹ ² ³, which Windows takes as digits.
    return stem.size() == 4 &&
           (stem.first(3).compare(u"COM", Qt::CaseInsensitive) == 0 ||
            stem.first(3).compare(u"LPT", Qt::CaseInsensitive) == 0) &&
           ((stem[3] >= u'1' && stem[3] <= u'9') || QStringView(u"\u00b9\u00b2\u00b3").contains(stem[3]));
}

// Returns why Windows can't make a file at path, or nothing when it can: a ":" other than the
// drive's (on NTFS it would name a stream of another file), a character no Windows name may hold,
// a name that ends in "." or a space (Windows would drop them and write another file), a name
// longer than the 255 UTF-16 units a name may have, or one of the names Windows keeps for its
// devices, with or without an extension.
inline std::optional<QString> windowsNameFault(QStringView path)
{
    QStringView rest = path;
    if (rest.startsWith(u"\\\\?\\") || rest.startsWith(u"//?/"))
        rest = rest.sliced(4);
    if (rest.size() >= 2 && rest[0].isLetter() && rest[0].unicode() < 0x80 && rest[1] == u':')
        rest = rest.sliced(2);
    for (const QChar c : rest) {
        if (c.unicode() < 0x20 || QStringView(u":*?\"<>|").contains(c))
            return WindowsNameFault::character.arg(
                c.unicode() < 0x20 ? u"U+%1"_s.arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c));
    }
    const qsizetype slash = std::max(rest.lastIndexOf(u'/'), rest.lastIndexOf(u'\\'));
    const QStringView name = rest.sliced(slash + 1);
    if (name.isEmpty())
        return std::nullopt; // no name at all: the writer says the path is no file
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return WindowsNameFault::trailing.toString();
    if (name.size() > 255)
        return systemErrorReason(ENAMETOOLONG);
    if (isDeviceName(name))
        return WindowsNameFault::reserved.arg(name);
    return std::nullopt;
}

} // namespace quilmet
