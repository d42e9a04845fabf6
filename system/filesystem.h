// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it: the drives, the start directory and one folder's entries.
#pragma once

#include "system/nativename.h"

#include <chrono>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace quilmet {

// How long a symbolic link's target may take to tell whether it is a folder; a link whose
// target doesn't answer in time is listed as a file. All the links of one listing wait at most
// linksDeadline together: past it, the rest are listed as files unasked.
inline constexpr std::chrono::milliseconds linkDeadline{300};
inline constexpr std::chrono::milliseconds linksDeadline{1000};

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
NativeName startDirectory();

// The entries of one folder, each list sorted by name, each name as the system gave it.
struct FolderEntries
{
    QList<NativeName> folders; // directories, and symbolic links that lead to one
    QList<NativeName> files; // everything else: files, links to them, dangling links, pipes, sockets, devices
};

// Why a folder can't be listed.
enum class FolderFault { Missing, Unreadable };

// Returns the entries of the folder at path, read in one pass, or why it can't be listed. Only a
// symbolic link (or an entry of unknown type) is looked at further, to learn whether it leads to a
// folder, each on a thread of its own within linkDeadline.
std::variant<FolderEntries, FolderFault> readFolder(const NativeName& path);

} // namespace quilmet
