// SPDX-License-Identifier: GPL-3.0-or-later
// The durable replace on Linux calls, each step checked: write a new file, sync it, give it all
// the old one had, put it in the old one's place under the file's lock; where the new file can't
// stand in for the old one, the old one written over in place, under the same lock.
#include "system/descriptor.h"
#include "system/fileerror.h"
#include "system/offthread.h"
#include "system/savefile.h"
#include "system/systemerror.h"
#include "system/temporaryname.h"
#include "system/writeorder.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <mutex>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// As many symbolic links in a row as Linux follows before it gives ELOOP.
constexpr int maxLinks = 40;

// How long a temporary file of the writer's stays untouched before a save takes it for one that a
// killed save left: a save of another run may be writing it still.
constexpr std::chrono::minutes leftoverAge{5};
// How long the removal of leftovers goes on after a save, on a folder that lists slowly.
constexpr std::chrono::seconds leftoverSweepTime{3};

// The file the bytes go to, once the symbolic links are followed.
struct Target
{
    Descriptor directory{-1}; // the folder it is in, opened as a path only
    QByteArray name;          // its name in that folder
    struct stat old = {};     // the file replaced, when it exists
    bool exists() const { return old.st_mode != 0; }
};

// Returns how the file that status tells of stands.
FileState stateOf(const struct stat& status)
{
    return FileState{true, std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                     std::int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec,
                     std::int64_t(status.st_size)};
}

// Returns whether the folder that status tells of is a shared one, sticky and writable by anyone,
// where Linux protects its users from each other's links.
bool isSharedFolder(const struct stat& folder)
{
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Splits a path into its names; "." and empty names are dropped, ".." kept.
QList<QByteArray> namesOf(const QByteArray& path)
{
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/')) {
        if (!name.isEmpty() && name != ".")
            names.append(name);
    }
    return names;
}

// Follows the path name by name, each symbolic link on the way (folders' as well as the file's)
// as Linux follows it where its protection of shared folders is on, whatever the system's
// setting: in a sticky folder that anyone may write, only a link of the user's own or of the
// folder's owner, since another user's would make the save overwrite or make a file of this one's.
// Returns why the file can't be written; a link that leads nowhere writes the file it names, in a
// folder that must exist. Each folder is opened as it is reached, so that nothing swapped in
// behind the walk changes where it ends.
std::optional<QString> resolveTarget(const QByteArray& path, Target& target)
{
    if (path.isEmpty())
        return systemErrorReason(ENOENT);
    target.directory = Descriptor(::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!target.directory.isOpen())
        return systemErrorReason(errno);
    QList<QByteArray> left = namesOf(path);
    if (left.isEmpty())
        return FileFault::notAFile.toString();
    // A path that ends in a slash names a folder, never a file.
    bool folderOnly = path.endsWith('/') || path.endsWith("/.");
    // Most paths have no link on the way to their folder, which the kernel then walks in one call;
    // one that has, or a kernel without the call, is walked here name by name.
    if (!folderOnly && left.size() > 1 && left.last() != "..") {
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folderPath = slash == 0 ? "/"_ba : path.first(slash);
        open_how how = {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const int folder = int(::syscall(SYS_openat2, AT_FDCWD, folderPath.constData(), &how, sizeof how));
        if (folder >= 0) {
            target.directory = Descriptor(folder);
            left = {left.last()};
        } else if (errno != ELOOP && errno != ENOSYS && errno != EINVAL && errno != EPERM && errno != E2BIG) {
            return systemErrorReason(errno);
        }
    }
    int links = 0;
    while (!left.isEmpty()) {
        const QByteArray name = left.takeFirst();
        const bool last = left.isEmpty();
        // A folder on the way, the most common name, costs one call; anything else is looked at.
        if (!last) {
            Descriptor folder(::openat(target.directory.fd(), name.constData(),
                                       O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
            if (folder.isOpen()) {
                target.directory = std::move(folder);
                continue;
            }
        }
        Descriptor entry(::openat(target.directory.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status = {};
        if (!entry.isOpen() || ::fstat(entry.fd(), &status) != 0) {
            if (errno != ENOENT || !last || folderOnly || name == "..")
                return systemErrorReason(errno);
            target.name = name;
            return std::nullopt;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > maxLinks)
                return systemErrorReason(ELOOP);
            struct stat folder;
            if (::fstat(target.directory.fd(), &folder) != 0)
                return systemErrorReason(errno);
            if (isSharedFolder(folder) && status.st_uid != ::geteuid() && status.st_uid != folder.st_uid)
                return systemErrorReason(EACCES);
            QByteArray link(status.st_size > 0 ? status.st_size + 1 : 4096, Qt::Uninitialized);
            const ssize_t size = ::readlinkat(entry.fd(), "", link.data(), size_t(link.size()));
            if (size < 0)
                return systemErrorReason(errno);
            link.truncate(size);
            // A relative link goes on from the folder that holds it.
            if (link.startsWith('/')) {
                target.directory = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!target.directory.isOpen())
                    return systemErrorReason(errno);
            }
            if (last && (link.endsWith('/') || link.endsWith("/.")))
                folderOnly = true;
            left = namesOf(link) + left;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // A folder opened as a path serves as the folder of the calls that follow.
            target.directory = std::move(entry);
            if (last)
                return FileFault::notAFile.toString();
            continue;
        }
        if (!last || folderOnly)
            return systemErrorReason(ENOTDIR);
        if (!S_ISREG(status.st_mode))
            return FileFault::notAFile.toString();
        target.name = name;
        target.old = status;
    }
    if (target.name.isEmpty())
        return FileFault::notAFile.toString(); // a link to "/"
    // A file its owner protected from writing is not replaced behind the protection's back; root
    // may, as root may write the file itself.
    if (target.exists() && ::faccessat(target.directory.fd(), target.name.constData(), W_OK,
                                       AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return systemErrorReason(errno);
    return std::nullopt;
}
// The extended attributes of a file by name, the access ACL among them.
using Attributes = std::map<QByteArray, QByteArray>;

// Reads the extended attributes of a file, through its descriptor (fd) or else its path, into
// attributes; returns the errno of a failure. A file system that keeps none has none.
int readAttributes(int fd, const char* path, Attributes& attributes)
{
    const auto list = [&](char* names, size_t size) {
        return fd >= 0 ? ::flistxattr(fd, names, size) : ::llistxattr(path, names, size);
    };
    const auto get = [&](const char* name, void* value, size_t size) {
        return fd >= 0 ? ::fgetxattr(fd, name, value, size) : ::lgetxattr(path, name, value, size);
    };
    // An attribute that grows between the two calls asks for another round.
    for (int round = 0; round < 10; ++round) {
        attributes.clear();
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        QByteArray names(size, '\0');
        const ssize_t listed = list(names.data(), size_t(names.size()));
        if (listed < 0) {
            if (errno == ERANGE)
                continue;
            return errno;
        }
        names.truncate(listed);
        bool grew = false;
        for (const QByteArray& name : names.split('\0')) {
            if (name.isEmpty())
                continue;
            const ssize_t length = get(name.constData(), nullptr, 0);
            if (length < 0) {
                if (errno == ENODATA)
                    continue; // taken away meanwhile
                return errno;
            }
            QByteArray value(length, '\0');
            const ssize_t got = get(name.constData(), value.data(), size_t(value.size()));
            if (got < 0) {
                if (errno == ERANGE) {
                    grew = true;
                    break;
                }
                if (errno == ENODATA)
                    continue;
                return errno;
            }
            value.truncate(got);
            attributes[name] = value;
        }
        if (!grew)
            return 0;
    }
    return EAGAIN;
}

// Gives the new file the old one's owner, group, permission bits and extended attributes (the
// ACL among them), and takes away those it got from its folder; returns whether the new file then
// has each of them exactly, as it reads back.
bool dress(int fd, const struct stat& old, const Attributes& attributes)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return false;
    // The owner first, since a change of owner takes the set-user-ID bits away; the mode before
    // the ACL, since the ACL sets the group bits to its mask and the mode would set the mask.
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
        // A refused change shows as the file is read back below.
        [[maybe_unused]] const int changed = ::fchown(fd, old.st_uid, old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
    Attributes inherited;
    if (readAttributes(fd, nullptr, inherited) != 0)
        return false;
    for (const auto& [name, value] : inherited) {
        if (!attributes.contains(name))
            ::fremovexattr(fd, name.constData());
    }
    for (const auto& [name, value] : attributes) {
        const auto same = inherited.find(name);
        if (same == inherited.end() || same->second != value)
            ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
    }

    Attributes now;
    if (::fstat(fd, &made) != 0 || readAttributes(fd, nullptr, now) != 0)
        return false;
    return made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
           (made.st_mode & 07777) == (old.st_mode & 07777) && now == attributes;
}

// Why a step of the writer stopped: a reason for the user, or, where a new file can't stand in for
// the old one, that the old one is written over in place instead.
struct Halt
{
    QString reason;
    bool inPlaceInstead = false;
};
using Step = std::optional<Halt>;

Halt failure(int error)
{
    return Halt{systemErrorReason(error)};
}

// Returns whether the call's errno says that the folder or the file lets the user write the file
// itself but not put another in its place.
bool deniedReplace(int error)
{
    return error == EACCES || error == EPERM;
}

// Takes the lock on an open file that every run's writer holds while it changes the file, within
// earlierWriteWait; returns why it could not. A file system that keeps no locks is written without.
Step lockForChange(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const QDeadlineTimer deadline(earlierWriteWait);
    for (auto pause = std::chrono::milliseconds(1);;
         pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
            return errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP ? std::nullopt
                                                                             : Step(failure(errno));
        if (deadline.hasExpired())
            return Halt{FileFault::earlierWriteRunning.toString()};
        std::this_thread::sleep_for(pause);
    }
}

// Writes part at offset through short writes and interruptions; returns the errno of a failure and
// sets touched once a byte reached the file.
int writeAt(int fd, QByteArrayView part, off_t offset, bool& touched)
{
    while (!part.isEmpty()) {
        const ssize_t written = ::pwrite(fd, part.data(), size_t(part.size()), offset);
        if (written > 0) {
            touched = true;
            part = part.sliced(written);
            offset += written;
        } else if (written == 0) {
            return EIO; // a write that takes nothing would take nothing for ever
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Reads the file back from the drive itself, not from what the system still holds of the write;
// returns whether it holds bytes and nothing more.
bool holds(int fd, QByteArrayView bytes)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray read(bytes.size() + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < read.size()) {
        const ssize_t part = ::pread(fd, read.data() + got, size_t(read.size() - got), off_t(got));
        if (part == 0)
            break;
        if (part < 0 && errno != EINTR)
            return false;
        got += std::max<ssize_t>(part, 0);
    }
    return QByteArrayView(read).first(got) == bytes;
}

// Writes bytes over the file itself, as a file is written when nothing may stand in for it:
// another name shares it, the folder takes no new file, or a new file would not keep its owner,
// mode or attributes. Under the file's lock from the first byte to the last, so that no other
// write comes between; a NUL stands for the first byte, on the disk before the rest goes, and the
// first byte goes only once the rest is on the disk, so that a file cut off by a failure, a crash
// or the end of the program never reads as a whole one. Before it says the file is saved, it reads
// it back. Returns what went wrong; once a byte was written, that the file may now be incomplete.
std::optional<FileError> writeInPlace(const QString& path, const Target& target, QByteArrayView bytes,
                                      WriteTurn& turn)
{
    const auto fail = [&](const QString& reason) { return FileError{path, reason}; };
    // Not truncated at the open: a write that fails at once leaves all of the old file. Read too,
    // where the user may, to read it back.
    constexpr int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int directory = target.directory.fd();
    Descriptor file(::openat(directory, target.name.constData(), O_RDWR | flags));
    const bool readable = file.isOpen();
    if (!readable && errno == EACCES)
        file = Descriptor(::openat(directory, target.name.constData(), O_WRONLY | flags));
    struct stat status;
    if (!file.isOpen() || ::fstat(file.fd(), &status) != 0)
        return fail(systemErrorReason(errno));
    // Something else took the name's place since it was looked at.
    if (!S_ISREG(status.st_mode))
        return fail(FileFault::notAFile.toString());
    if (const Step halted = lockForChange(file.fd()))
        return fail(halted->reason);
    if (::fstat(file.fd(), &status) != 0)
        return fail(systemErrorReason(errno));
    if (!turn.mayChange(stateOf(status)))
        return fail(FileFault::changedMeanwhile.toString());

    static constexpr char unfinished = '\0';
    bool touched = false;
    int error = 0;
    if (!bytes.isEmpty()) {
        error = writeAt(file.fd(), QByteArrayView(&unfinished, 1), 0, touched);
        if (!error && ::fsync(file.fd()) != 0)
            error = errno;
        if (!error)
            error = writeAt(file.fd(), bytes.sliced(1), 1, touched);
    }
    // The cut changes the file even where no byte was written.
    if (!error) {
        if (::ftruncate(file.fd(), off_t(bytes.size())) == 0)
            touched = true;
        else
            error = errno;
    }
    if (!error && ::fsync(file.fd()) != 0)
        error = errno;
    if (!error && !bytes.isEmpty())
        error = writeAt(file.fd(), bytes.first(1), 0, touched);
    if (!error && ::fsync(file.fd()) != 0)
        error = errno;
    QString reason = error ? systemErrorReason(error) : QString();
    if (!error && ::fstat(file.fd(), &status) != 0)
        reason = systemErrorReason(errno);
    else if (!error && (status.st_size != bytes.size() || (readable && !holds(file.fd(), bytes))))
        reason = FileFault::notStored.toString();
    if (touched && ::fstat(file.fd(), &status) == 0)
        turn.changed(stateOf(status));
    // The close lets the lock go.
    if (const int closed = file.close(); reason.isEmpty() && closed)
        reason = systemErrorReason(closed);
    if (reason.isEmpty())
        return std::nullopt;
    return fail(touched ? FileFault::mayBeIncomplete.toString().arg(reason) : reason);
}

// The new file, from its making until it takes the old one's place: taken away again unless it does.
class NewFile
{
public:
    explicit NewFile(int directory) : m_directory(directory) {}
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Takes the file away; closed first, since a network file system keeps a file removed while
    // open under another name until it is closed.
    void discard()
    {
        descriptor.close();
        if (!name.isEmpty())
            ::unlinkat(m_directory, name.constData(), 0);
        name.clear();
    }
    // Notes that the file now has the target's name, which stays.
    void placed() { name.clear(); }

    Descriptor descriptor{-1};
    QByteArray name; // its name of the writer's own, empty while it has none

private:
    int m_directory;
};

// Gives an open file a name in the folder, which no other file may have taken; returns the errno of
// a failure (EEXIST where one has).
int linkOpenFile(int fd, int directory, const QByteArray& name)
{
    if (::linkat(fd, "", directory, name.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    // Linking the descriptor itself asks for a capability; its /proc name asks for nothing.
    if (errno != ENOENT && errno != EPERM)
        return errno;
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, proc.constData(), directory, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                                     : errno;
}

// Gives the nameless new file a name of the writer's own; returns the errno of a failure.
int nameNewFile(NewFile& file, int directory)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryFileName();
        const int error = linkOpenFile(file.descriptor.fd(), directory, name);
        if (!error)
            file.name = name;
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Looks, before a new file is made, at whether it could stand in for the old one: not where
// another name shares the old one, which would keep the old bytes, nor where the old one's
// attributes can't be read to be carried over, which the file itself keeps. Read by path, since the
// file may be one the user can write but not read.
Step readWhatStays(const Target& target, Attributes& attributes)
{
    if (!target.exists())
        return std::nullopt;
    const QByteArray old = "/proc/self/fd/" + QByteArray::number(target.directory.fd()) + '/' + target.name;
    if (target.old.st_nlink > 1 || readAttributes(-1, old.constData(), attributes) != 0)
        return Halt{{}, true};
    return std::nullopt;
}

// Makes the new file in the target's folder: without a name, so that a kill leaves nothing behind;
// where the file system makes no such file (FUSE, NFS, vfat), with the writer's own name. Made with
// no more than the old permissions (the umask takes its part), so that nobody may read it who
// could not read the old one; a new file as any program makes one, or the owner's alone.
Step makeNewFile(const Target& target, NewFileAccess access, NewFile& file)
{
    const mode_t mode = target.exists()                      ? target.old.st_mode & 0777
                        : access == NewFileAccess::OwnerOnly ? 0600
                                                             : 0666;
    const int directory = target.directory.fd();
    file.descriptor = Descriptor(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    for (int attempt = 0; !file.descriptor.isOpen() && attempt < 100; ++attempt) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS && errno != EEXIST)
            break;
        file.name = temporaryFileName();
        file.descriptor = Descriptor(
            ::openat(directory, file.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!file.descriptor.isOpen())
            file.name.clear();
    }
    if (file.descriptor.isOpen())
        return std::nullopt;
    // A folder the user may not make a file in still lets him write a file of his there.
    return Halt{systemErrorReason(errno), target.exists() && deniedReplace(errno)};
}

// Writes all of bytes, through short writes and interruptions; returns the errno of a failure.
int writeAll(int fd, QByteArrayView bytes)
{
    bool touched = false;
    return writeAt(fd, bytes, 0, touched);
}

// Fills the new file: its bytes, then all that the old one had (after the bytes, since a write
// takes the set-user-ID bit and file capabilities away), on the disk, then closed, each checked. A
// file system that took the writes without keeping them shows it in the size, if at all; a network
// file system reports a write that failed on its way only at the close. The file stays open
// through another descriptor, for its lock, its name and the sync of its file system.
Step fillNewFile(NewFile& file, const Target& target, const Attributes& attributes, QByteArrayView bytes)
{
    const int fd = file.descriptor.fd();
    if (const int error = writeAll(fd, bytes))
        return failure(error);
    if (target.exists() && !dress(fd, target.old, attributes))
        return Halt{{}, true};
    struct stat written;
    if (::fsync(fd) != 0 || ::fstat(fd, &written) != 0)
        return failure(errno);
    if (written.st_size != bytes.size())
        return Halt{FileFault::notStored.toString()};
    Descriptor kept(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!kept.isOpen())
        return failure(errno);
    if (const int error = file.descriptor.close())
        return failure(error);
    file.descriptor = std::move(kept);
    return std::nullopt;
}

// Gives the new file the target's name where no file has it; returns the errno of a failure,
// EEXIST where another write made the file meanwhile.
int giveTargetName(NewFile& file, const Target& target)
{
    const int directory = target.directory.fd();
    if (file.name.isEmpty())
        return linkOpenFile(file.descriptor.fd(), directory, target.name);
    if (::renameat2(directory, file.name.constData(), directory, target.name.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that renames only over what is there (NFS) still links only where nothing is.
    if (::linkat(directory, file.name.constData(), directory, target.name.constData(), 0) != 0)
        return errno;
    ::unlinkat(directory, file.name.constData(), 0);
    return 0;
}

// Puts the new file in the target's place, the one step that changes the file: under the lock of
// the file it replaces, once the file stands as this write began from it (or as an earlier write
// of this run left it). Where there was no file, the new one takes the name only while none has it.
Step putInPlace(NewFile& file, const Target& target, WriteTurn& turn)
{
    const int directory = target.directory.fd();
    const QByteArray& name = target.name;
    // A file that goes or comes between the look and the lock is looked at again.
    for (int look = 0; look < 10; ++look) {
        FileState now;
        Descriptor current(
            ::openat(directory, name.constData(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        const bool lockable = current.isOpen();
        // A file the lock can't be taken on (not one the user may open for writing) is looked at all
        // the same.
        if (!lockable && errno != ENOENT)
            current = Descriptor(::openat(directory, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (current.isOpen()) {
            if (lockable) {
                if (const Step halted = lockForChange(current.fd()))
                    return halted;
            }
            struct stat status, named;
            if (::fstat(current.fd(), &status) != 0)
                return failure(errno);
            if (::fstatat(directory, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                named.st_ino != status.st_ino || named.st_dev != status.st_dev)
                continue;
            now = stateOf(status);
        } else if (errno != ENOENT) {
            return failure(errno);
        }
        if (!turn.mayChange(now))
            return Halt{FileFault::changedMeanwhile.toString()};
        // Locked too, so that a write of another run that finds it waits until its state is noted.
        lockForChange(file.descriptor.fd());
        int error = 0;
        if (!now.exists) {
            error = giveTargetName(file, target);
            if (error == EEXIST)
                continue;
        } else {
            error = file.name.isEmpty() ? nameNewFile(file, directory) : 0;
            if (!error && ::renameat(directory, file.name.constData(), directory, name.constData()) != 0)
                error = errno;
        }
        if (error)
            return Halt{systemErrorReason(error), now.exists && deniedReplace(error)};
        file.placed();
        struct stat made;
        if (::fstat(file.descriptor.fd(), &made) == 0)
            turn.changed(stateOf(made));
        return std::nullopt;
    }
    return Halt{FileFault::changedMeanwhile.toString()};
}

// Syncs the folder, without which the new name is not on the disk. A folder that can't be read
// can't be synced; the file system it is on can, through the new file. File systems that can't
// sync a folder say EINVAL: there is nothing more to wait for there.
std::optional<FileError> syncFolder(const QString& path, const Target& target, const NewFile& file)
{
    const Descriptor folder(::openat(target.directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = 0;
    if (folder.isOpen())
        error = ::fsync(folder.fd()) == 0 || errno == EINVAL ? 0 : errno;
    else
        error = ::syncfs(file.descriptor.fd()) == 0 ? 0 : errno;
    if (!error)
        return std::nullopt;
    FileError failed{path, FileFault::maybeNotOnDisk.toString().arg(systemErrorReason(error))};
    failed.fileReplaced = true;
    return failed;
}

// Writes bytes to the file that the links led to: a new file stands in for the old one where it
// can, the old one is written over in place where it can't; see saveFile.
std::optional<FileError> writeTarget(const QString& path, const Target& target, QByteArrayView bytes,
                                     NewFileAccess access)
{
    WriteTurn turn(target.exists() ? stateOf(target.old) : FileState{});
    Attributes attributes;
    NewFile file(target.directory.fd());
    Step halted = readWhatStays(target, attributes);
    if (!halted)
        halted = makeNewFile(target, access, file);
    if (!halted)
        halted = fillNewFile(file, target, attributes, bytes);
    if (!halted)
        halted = putInPlace(file, target, turn);
    if (!halted)
        return syncFolder(path, target, file);
    file.discard();
    if (halted->inPlaceInstead)
        return writeInPlace(path, target, bytes, turn);
    return FileError{path, halted->reason};
}

// The removals of leftovers that run, for the tests that wait for them.
struct Sweeps
{
    std::mutex mutex;
    std::condition_variable ended;
    std::set<std::pair<dev_t, ino_t>> swept; // the folders swept in this run
    int running = 0;
};

// Never destroyed: a sweep that a drive holds may end after the program's statics are gone.
Sweeps& sweeps()
{
    static Sweeps* const all = new Sweeps;
    return *all;
}

// Returns whether status tells of a file that a killed save left: of the writer's name (checked by
// the caller), regular, the user's, with no other name and untouched for leftoverAge.
bool isLeftover(const struct stat& status)
{
    const time_t before = ::time(nullptr) - std::chrono::seconds(leftoverAge).count();
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
           status.st_mtime < before;
}

// Removes the leftover at name if it is still the file looked at: moved first to a private name of
// the writer's, so that what is removed is the file that was checked, and moved back where
// something else took the name meanwhile.
void removeLeftover(int folder, const char* name, const struct stat& looked)
{
    const QByteArray moved = temporaryFileName();
    if (::renameat2(folder, name, folder, moved.constData(), RENAME_NOREPLACE) != 0)
        return;
    struct stat status;
    if (::fstatat(folder, moved.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == looked.st_dev && status.st_ino == looked.st_ino && isLeftover(status))
        ::unlinkat(folder, moved.constData(), 0);
    else
        ::renameat2(folder, moved.constData(), folder, name, RENAME_NOREPLACE);
}

// Removes what saves killed before their rename left in a folder, within leftoverSweepTime, and
// nothing else. A folder that can't be read keeps what it holds.
void sweepLeftovers(int directory)
{
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!folder) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const QDeadlineTimer deadline(leftoverSweepTime);
    while (const dirent* entry = ::readdir(folder)) {
        if (deadline.hasExpired())
            break;
        struct stat status;
        if (isTemporaryFileName(entry->d_name) &&
            ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && isLeftover(status))
            removeLeftover(fd, entry->d_name, status);
    }
    ::closedir(folder);
}

// Starts the removal of leftovers in the target's folder, the first time a save of this run went
// there, on a thread of its own: a folder whose listing a drive holds holds no save's answer.
void startLeftoverSweep(const Target& target)
{
    struct stat folder;
    if (::fstat(target.directory.fd(), &folder) != 0)
        return;
    Sweeps& all = sweeps();
    {
        const std::lock_guard lock(all.mutex);
        if (!all.swept.emplace(folder.st_dev, folder.st_ino).second)
            return;
        ++all.running;
    }
    auto directory = std::make_shared<Descriptor>(::fcntl(target.directory.fd(), F_DUPFD_CLOEXEC, 0));
    callOffThread<bool>(nullptr,
                        [directory](const CallLink&) {
                            sweepLeftovers(directory->fd());
                            Sweeps& all = sweeps();
                            const std::lock_guard lock(all.mutex);
                            --all.running;
                            all.ended.notify_all();
                            return true;
                        },
                        noDeadline, {});
}

} // namespace

std::optional<FileError> saveFile(const NativeName& name, QByteArrayView bytes, NewFileAccess access)
{
    const QString path = shownName(name);
    Target target;
    if (const std::optional<QString> reason = resolveTarget(name, target))
        return FileError{path, *reason};
    std::optional<FileError> error = writeTarget(path, target, bytes, access);
    if (!error || error->fileReplaced)
        startLeftoverSweep(target);
    return error;
}

bool waitForLeftoverSweeps(QDeadlineTimer deadline)
{
    Sweeps& all = sweeps();
    std::unique_lock lock(all.mutex);
    return all.ended.wait_for(lock, deadline.remainingTimeAsDuration(), [&] { return all.running == 0; });
}

} // namespace quilmet
