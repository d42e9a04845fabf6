// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it: the drives, the start directory and one folder's entries.
#pragma once

#include <optional>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace quilmet {

// Returns the mount points of a mount table in the format of /proc/self/mountinfo, in the table's
// order, leaving out the kernel's own file systems and whatever is mounted at or under /dev, /proc
// and /sys, which hold no files of a user.
QStringList mountPoints(QByteArrayView mountTable);

// Returns the roots of the system's drives: the drive letters on Windows, the mount points of the
// mount table elsewhere. Touches none of them, so that a drive that doesn't answer can't hold it.
QStringList systemVolumes();

// Returns whether the drive at root can be read now; asks that drive alone.
bool volumeIsReady(const QString& root);

// Returns the root of the drive that holds path without reading the mount table where the system
// tells each folder's mount (Linux): the highest folder on the path on the same mount as path.
QString volumeOf(const QString& path);

// Returns the sorted roots, each once.
QStringList volumeRoots(QStringList roots);

// Returns the root, among roots, of the volume that holds path (the longest root above it), or an
// empty string when none does.
QString volumeHolding(const QStringList& roots, const QString& path);

// Returns the process's current directory, or the user's home directory when the current one
// can't be had (deleted, deeper than the system can name, or unreachable).
QString startDirectory();

// The entries of one folder, each list sorted by name.
struct FolderEntries
{
    QStringList folders; // directories, and symbolic links that lead to one
    QStringList files;   // everything else: files, links to them, dangling links, pipes, sockets, devices
};

// Returns the entries of the folder at path, read in one pass, or nothing when it can't be listed.
// Only a symbolic link (or an entry of unknown type) is looked at further, to learn whether it leads
// to a folder.
std::optional<FolderEntries> readFolder(const QString& path);

} // namespace quilmet
