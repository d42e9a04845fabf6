// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it, on Windows: the drive letters, the start directory and
// one folder's entries, whose types every listing tells.
#include "system/filesystem.h"
#include "system/filesystemcase.h"

#include <algorithm>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace quilmet {

const Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;

QStringList systemVolumes()
{
    QStringList roots;
    // Every drive letter, those without a medium too, as a drive selector shows them.
    for (const QFileInfo& drive : QDir::drives())
        roots.append(drive.absoluteFilePath());
    return roots;
}

QString volumeOf(const NativeName& path)
{
    return volumeHolding(volumeRoots(systemVolumes()), path);
}

NativeName startDirectory(StartCheck check)
{
    // Without a current directory Qt gives an empty path, and one the system can't reach may come
    // back relative or not at all; either would put a file where the user never looked.
    const QString current = QDir::currentPath();
    if (!current.isEmpty() && QDir::isAbsolutePath(current) &&
        (check == StartCheck::ByName || QFileInfo(current).isDir()))
        return current;
    return QDir::homePath();
}

std::variant<FolderEntries, FolderFault> readFolder(const NativeName& path)
{
    FolderEntries entries;
    const QFileInfo folder(path);
    if (!folder.exists())
        return FolderFault::Missing;
    if (!folder.isDir() || !folder.isReadable())
        return FolderFault::Unreadable;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QStringList folders;
    QStringList files;
    while (it.hasNext()) {
        it.next();
        (it.fileInfo().isDir() ? folders : files).append(it.fileName());
    }
    sortByName(folders);
    sortByName(files);
    entries.folders = std::move(folders);
    entries.files = std::move(files);
    return entries;
}

void askEntryKinds(const NativeName& path, const QList<NativeName>& names,
                   const std::function<void(FolderEntries)>& told, const std::function<bool()>& stop)
{
    // Every entry's type is told with the listing.
    Q_UNUSED(path);
    Q_UNUSED(names);
    Q_UNUSED(told);
    Q_UNUSED(stop);
}

qsizetype sortedPosition(const QList<NativeName>& names, const NativeName& name)
{
    const auto before = [](const QString& a, const QString& b) { return a.compare(b, fileNameCase) < 0; };
    return std::lower_bound(names.begin(), names.end(), name, before) - names.begin();
}

} // namespace quilmet
