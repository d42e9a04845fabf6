// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer through which every file of the program reaches the disk.
#pragma once

#include "system/fileerror.h"
#include "system/nativename.h"

#include <optional>
#include <QByteArrayView>
#include <QDeadlineTimer>

namespace quilmet {

// Who may use a file that a save makes: those the umask lets, as with any program's file, or its
// owner alone.
enum class NewFileAccess { AsUmaskGives, OwnerOnly };

// Writes bytes to the file at path, durably. Where a new file can stand in for the old one exactly
// (the folder takes a new file and its rename, the old file has no other name, and the new one
// takes the old one's owner, group, mode, ACL and other attributes), the bytes go to a new file
// beside it, which takes its place only once it is whole, dressed and on disk; otherwise the old
// file itself is written over: its first byte a NUL, synced, then the rest, cut to the new length
// and synced, then the first byte, synced, and the whole read back.
// Every symbolic link on the path, a folder's as well as the file's, is followed as Linux follows
// it where its protection of shared folders is on: in a sticky folder that anyone may write, only
// a link of the user's or of the folder's owner. Anything at the end that is not a regular file, or
// a file the process may not write, is refused, and nothing is made.
// The writes of one file keep their order, whichever path names it and whichever run of the
// program writes it (see WriteTurn): each changes the file only under the file's lock (on Linux an
// open file description's lock, on Windows a lock on a byte past any file's end), and only while
// the file stands as the write found it at its start; a write in place holds the lock from its
// first byte to its last, so that two never interleave. A write that finds the file changed gives
// up and says so; one that waits longer than earlierWriteWait for another's lock is refused and
// takes nothing from it.
// After a save, the first into a folder in a run, a thread of its own removes the temporary files
// that killed saves left there (on Linux), without holding the save's answer.
// A file that did not exist gets the mode the umask gives (with OwnerOnly, reading and writing for
// its owner alone; on Windows, the folder's access list either way). On Windows a name that the
// system would change or take for something else (a stream, a device, a trailing dot) is refused
// before anything is written.
// Returns what went wrong, with the path as the program shows it and a reason in the program's
// language. A failed replace leaves the old file byte for byte as it was; a failure after the
// rename (the folder not synced) comes with fileReplaced set. A write over the file that fails
// after its first byte says that the file may now be incomplete.
// Each system has its own implementation of this in savefile_<system>.cpp.
[[nodiscard]] std::optional<FileError> saveFile(const NativeName& path, QByteArrayView bytes,
                                                NewFileAccess access = NewFileAccess::AsUmaskGives);

// Waits until the removals of leftovers that saves started have ended, or until the deadline;
// returns whether they all ended.
bool waitForLeftoverSweeps(QDeadlineTimer deadline);

} // namespace quilmet
