// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it: the drives, the start directory and one folder's entries.
#pragma once

#include "system/nativename.h"

#include <chrono>
#include <functional>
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

// Returns the root of the drive that holds path, as the system names the path, without reading the
// mount table where the system tells each folder's mount (Linux): the highest folder on the path on
// the same mount as path.
QString volumeOf(const NativeName& path);

// Returns the sorted roots, each once.
QStringList volumeRoots(QStringList roots);

// Returns the root, among roots, of the volume that holds path (the longest root above it), or an
// empty string when none does.
QString volumeHolding(const QStringList& roots, const QString& path);

// How the start directory is found.
enum class StartCheck {
    Asked,  // the current directory is taken once its drive confirms it is one (a drive can hold it)
    ByName, // the current directory is taken by its name alone, for a dialog whose drive didn't answer
};

// Returns the directory a file dialog starts in: the process's current directory; else, when it
// can't be had (deleted, deeper than the system can name, or unreachable), the home directory from
// HOME, else from the password database, as a home of "/" would send a save to the root directory.
NativeName startDirectory(StartCheck check = StartCheck::Asked);

// The entries of one folder, each list sorted by name, each name as the system gave it.
struct FolderEntries
{
    QList<NativeName> folders; // directories, and symbolic links that lead to one
    QList<NativeName> files; // everything else: files, links to them, dangling links, pipes, sockets, devices
    QList<NativeName> unknown; // those whose type the folder didn't tell, to be asked with askEntryKinds
};

// Why a folder can't be listed.
enum class FolderFault { Missing, Unreadable };

// Returns the entries of the folder at path, read in one pass, or why it can't be listed. Only a
// symbolic link is looked at further, to learn whether it leads to a folder, within linkDeadline;
// an entry of unknown type is left to askEntryKinds.
std::variant<FolderEntries, FolderFault> readFolder(const NativeName& path);

// Asks the type of each of names, entries of the folder at path whose type the folder didn't
// tell, with one lookup each, and tells them to told as folders and files, a few at a time as they
// come, until every one is told or stop returns true. A link among them is followed as readFolder
// follows one; a name that is gone by its lookup is told in neither list; one that can't be looked
// up otherwise is a file.
void askEntryKinds(const NativeName& path, const QList<NativeName>& names,
                   const std::function<void(FolderEntries)>& told, const std::function<bool()>& stop);

// Returns where name goes among names, sorted as a listing sorts them.
qsizetype sortedPosition(const QList<NativeName>& names, const NativeName& name);

} // namespace quilmet
