// SPDX-License-Identifier: GPL-3.0-or-later
// The durable replace on Linux calls, each step checked: write a new file, sync it, give it all
// the old one had, rename it over; where the new file can't stand in for the old one, the old one
// written over in place.
#include "system/descriptor.h"
#include "system/fileerror.h"
#include "system/savefile.h"
#include "system/systemerror.h"
#include "system/temporaryname.h"
#include "system/writeorder.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The file the bytes go to, once the symbolic links are followed.
struct Target
{
    QByteArray directory; // the folder it is in, as the system takes the path
    QByteArray name;      // its name in that folder
    bool exists = false;  // false for a file the save makes
    struct stat old = {}; // the file replaced, when it exists
};

// Returns the folder part and the name part of a path.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {"."_ba, path};
    return {slash == 0 ? "/"_ba : path.left(slash), path.mid(slash + 1)};
}

// Follows the symbolic links at path to the file that the bytes replace; returns why it can't be
// written. A link that leads nowhere writes the file it names, in a folder that must exist.
std::optional<QString> resolveTarget(QByteArray path, Target& target)
{
    for (int links = 0;; ++links) {
        if (::lstat(path.constData(), &target.old) != 0) {
            if (errno != ENOENT)
                return systemErrorReason(errno);
            target.exists = false;
            break;
        }
        if (S_ISREG(target.old.st_mode)) {
            target.exists = true;
            break;
        }
        if (!S_ISLNK(target.old.st_mode))
            return FileFault::notAFile.toString();
        if (links == maxLinks)
            return systemErrorReason(ELOOP);
        // As Linux follows links where its protection is on: in a sticky folder that anyone may
        // write, a link planted by another user would make the save overwrite or make a file of
        // this one's, so only a link of the user's own or of the folder's owner is followed there.
        struct stat folder;
        if (::stat(splitPath(path).first.constData(), &folder) != 0)
            return systemErrorReason(errno);
        const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
        if (shared && target.old.st_uid != ::geteuid() && target.old.st_uid != folder.st_uid)
            return systemErrorReason(EACCES);
        QByteArray link(target.old.st_size > 0 ? target.old.st_size + 1 : 4096, Qt::Uninitialized);
        const ssize_t size = ::readlink(path.constData(), link.data(), link.size());
        if (size < 0)
            return systemErrorReason(errno);
        link.truncate(size);
        // A relative link is read from the folder that holds it; the system resolves that folder.
        path = link.startsWith('/') ? link : splitPath(path).first + '/' + link;
    }
    std::tie(target.directory, target.name) = splitPath(path);
    if (target.name.isEmpty())
        return systemErrorReason(target.exists ? EISDIR : ENOENT);
    // A file its owner protected from writing is not replaced behind the protection's back; root
    // may, as root may write the file itself.
    if (target.exists && ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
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

// The new file, nameless while the file system lets it be.
struct NewFile
{
    Descriptor descriptor{-1};
    QByteArray name; // empty while it has none
};

// Creates a file of the writer's own name in a folder, open for writing and closed on exec;
// returns the descriptor, invalid with errno set when nothing could be made.
Descriptor createNamed(int directory, mode_t mode, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryFileName();
        const int fd = ::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    errno = EEXIST;
    return Descriptor(-1);
}

// Creates the new file in a folder: without a name, so that a kill leaves nothing behind; where
// the file system makes no such file (FUSE, NFS, vfat), with the writer's own name. The
// descriptor is invalid, with errno set, when nothing could be made.
NewFile createNewFile(int directory, mode_t mode)
{
    NewFile file;
    file.descriptor = Descriptor(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file.descriptor.isOpen())
        return file;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
        return file;
    file.descriptor = createNamed(directory, mode, file.name);
    return file;
}

// Gives the nameless open file a name of the writer's own in the folder; returns the errno of a
// failure.
int linkTemporary(int fd, int directory, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryFileName();
        if (::linkat(fd, "", directory, name.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        // Linking the descriptor itself asks for a capability; its /proc name asks for nothing.
        if (errno != ENOENT && errno != EPERM)
            break;
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, proc.constData(), directory, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    name.clear();
    return error;
}

// Writes all of bytes, through short writes and interruptions; returns the errno of a failure.
int writeAll(int fd, QByteArrayView bytes)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written > 0) {
            next += written;
            left -= written;
        } else if (written == 0) {
            return EIO; // a write that takes nothing would take nothing for ever
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Writes bytes over the file itself, as a file is written when nothing may stand in for it:
// another name shares it, the folder takes no new file, or a new file would not keep its owner,
// mode or attributes. The first byte goes last, a NUL standing for it until then, so that a file
// cut off by a failure, a later write or the end of the program never reads as a whole one.
// Returns what went wrong; once a byte was written, that the file may now be incomplete.
std::optional<FileError> writeInPlace(const QString& path, int directory, const Target& target,
                                      QByteArrayView bytes, WriteTurn& turn)
{
    const auto fail = [&](const QString& reason) { return FileError{path, reason}; };
    const auto incomplete = [&](const QString& reason) {
        return FileError{path, FileFault::mayBeIncomplete.toString().arg(reason)};
    };
    if (const std::optional<QString> reason = turn.holdFile())
        return fail(*reason);
    // Not truncated at the open: a write that fails at once leaves all of the old file.
    Descriptor file(::openat(directory, target.name.constData(),
                             O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return fail(systemErrorReason(errno));
    struct stat status;
    if (::fstat(file.fd(), &status) != 0)
        return fail(systemErrorReason(errno));
    // Something else took the name's place since it was looked at.
    if (!S_ISREG(status.st_mode))
        return fail(FileFault::notAFile.toString());

    bool touched = false;
    // Writes part at offset through short writes, no further byte once a later write started;
    // returns why it stopped.
    const auto writeAt = [&](QByteArrayView part, off_t offset) -> std::optional<QString> {
        while (!part.isEmpty()) {
            if (std::optional<QString> reason = turn.superseded())
                return reason;
            const ssize_t written = ::pwrite(file.fd(), part.data(), size_t(part.size()), offset);
            if (written > 0) {
                touched = true;
                part = part.sliced(written);
                offset += written;
            } else if (written == 0 || errno != EINTR) {
                return systemErrorReason(written == 0 ? EIO : errno);
            }
        }
        return std::nullopt;
    };
    static constexpr char unfinished = '\0';
    std::optional<QString> stopped;
    if (!bytes.isEmpty()) {
        stopped = writeAt(QByteArrayView(&unfinished, 1), 0);
        if (!stopped)
            stopped = writeAt(bytes.sliced(1), 1);
    }
    if (stopped)
        return touched ? incomplete(*stopped) : fail(*stopped);
    if (::ftruncate(file.fd(), off_t(bytes.size())) != 0)
        return incomplete(systemErrorReason(errno));
    if (!bytes.isEmpty()) {
        if (const std::optional<QString> reason = writeAt(bytes.first(1), 0))
            return incomplete(*reason);
    }
    if (::fsync(file.fd()) != 0)
        return incomplete(systemErrorReason(errno));
    if (::fstat(file.fd(), &status) != 0)
        return incomplete(systemErrorReason(errno));
    if (status.st_size != bytes.size())
        return incomplete(FileFault::notStored.toString());
    if (const int error = file.close())
        return incomplete(systemErrorReason(error));
    return std::nullopt;
}

// Removes what saves killed before their rename left in a folder, once a run: files of the writer's
// own names, regular, the user's, with no other name and untouched for leftoverAge. Nothing else.
void removeLeftovers(const QByteArray& folderPath)
{
    static std::mutex mutex;
    static std::set<QByteArray> cleared;
    {
        const std::lock_guard lock(mutex);
        if (!cleared.insert(folderPath).second)
            return;
    }
    // A folder that can't be read keeps what it holds.
    DIR* const folder = ::opendir(folderPath.constData());
    if (!folder)
        return;
    const int fd = ::dirfd(folder);
    const time_t before = ::time(nullptr) - std::chrono::seconds(leftoverAge).count();
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status;
        if (isTemporaryFileName(entry->d_name) &&
            ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid() && status.st_nlink == 1 && status.st_mtime < before)
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(folder);
}

// Writes bytes to the file that the links led to; see saveFile.
std::optional<FileError> writeTarget(const QString& path, const Target& target, QByteArrayView bytes,
                                     NewFileAccess access)
{
    const auto fail = [&](const QString& reason) { return FileError{path, reason}; };
    // In the order of the writes of this file, whichever path named it.
    WriteTurn turn(target.directory + '/' + target.name);

    // O_PATH asks nothing of the folder itself, so that a folder the user may write but not read
    // (0311, a 1733 drop box) takes the new file all the same.
    const Descriptor directory(::open(target.directory.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return fail(systemErrorReason(errno));
    // Another name of the file would keep the old bytes after a replace; a new file can't stand in
    // for the old one there.
    if (target.exists && target.old.st_nlink > 1)
        return writeInPlace(path, directory.fd(), target, bytes, turn);

    Attributes attributes;
    // Read by path: the file itself may be one the user can write but not read.
    if (target.exists) {
        const QByteArray old = target.directory + '/' + target.name;
        // Attributes that can't be read can't be carried over: the file itself keeps them.
        if (readAttributes(-1, old.constData(), attributes) != 0)
            return writeInPlace(path, directory.fd(), target, bytes, turn);
    }

    // Made with no more than the old permissions (the umask takes its part), so that nobody may
    // read the new file who could not read the old one; a new file as any program makes one, or
    // the owner's alone.
    const mode_t mode = target.exists                        ? target.old.st_mode & 0777
                        : access == NewFileAccess::OwnerOnly ? 0600
                                                             : 0666;
    NewFile file = createNewFile(directory.fd(), mode);
    if (!file.descriptor.isOpen()) {
        const int error = errno;
        // A folder the user may not make a file in still lets him write a file of his there.
        if (target.exists && (error == EACCES || error == EPERM))
            return writeInPlace(path, directory.fd(), target, bytes, turn);
        return fail(systemErrorReason(error));
    }

    // From here on, a failure takes the new file away again; closed first, since a network file
    // system keeps a file removed while open under another name until it is closed.
    const auto discard = [&] {
        file.descriptor.close();
        if (!file.name.isEmpty())
            ::unlinkat(directory.fd(), file.name.constData(), 0);
    };
    const auto failRemoving = [&](const QString& reason) {
        discard();
        return fail(reason);
    };
    if (const int error = writeAll(file.descriptor.fd(), bytes))
        return failRemoving(systemErrorReason(error));
    // A later write of the file that started while a step here was held takes its place: this one
    // goes no further.
    const auto supersededRemoving = [&] {
        const std::optional<QString> reason = turn.superseded();
        if (reason)
            discard();
        return reason;
    };
    if (const std::optional<QString> reason = supersededRemoving())
        return fail(*reason);
    // After the bytes, since a write takes the set-user-ID bit and file capabilities away.
    if (target.exists && !dress(file.descriptor.fd(), target.old, attributes)) {
        discard();
        return writeInPlace(path, directory.fd(), target, bytes, turn);
    }
    if (::fsync(file.descriptor.fd()) != 0)
        return failRemoving(systemErrorReason(errno));
    if (const std::optional<QString> reason = supersededRemoving())
        return fail(*reason);
    // A file system that took the writes without keeping them shows it in the size, if at all.
    struct stat written;
    if (::fstat(file.descriptor.fd(), &written) != 0)
        return failRemoving(systemErrorReason(errno));
    if (written.st_size != bytes.size())
        return failRemoving(FileFault::notStored.toString());

    // A folder that can't be read can't be synced; the file system it is on can, through any open
    // file of it.
    const Descriptor folder(::openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Descriptor onFileSystem(folder.isOpen() ? -1 : ::fcntl(file.descriptor.fd(), F_DUPFD_CLOEXEC, 0));
    // The new file gets a name only now, so that a kill before leaves nothing behind.
    if (file.name.isEmpty()) {
        if (const int error = linkTemporary(file.descriptor.fd(), directory.fd(), file.name))
            return failRemoving(systemErrorReason(error));
    }
    // Network file systems report a write that failed on its way only here.
    if (const int error = file.descriptor.close())
        return failRemoving(systemErrorReason(error));
    // The rename, the one step that changes the file, in this write's turn.
    if (const std::optional<QString> reason = turn.holdFile())
        return failRemoving(*reason);
    if (::renameat(directory.fd(), file.name.constData(), directory.fd(), target.name.constData()) != 0) {
        const int error = errno;
        discard();
        if (target.exists && (error == EACCES || error == EPERM))
            return writeInPlace(path, directory.fd(), target, bytes, turn);
        return fail(systemErrorReason(error));
    }
    turn.letGo();

    // The rename is on disk only once its folder is. File systems that can't sync a folder say
    // EINVAL: there is nothing more to wait for there.
    const bool synced = folder.isOpen() ? ::fsync(folder.fd()) == 0 || errno == EINVAL
                                        : onFileSystem.isOpen() && ::syncfs(onFileSystem.fd()) == 0;
    if (!synced) {
        const int reason = errno;
        FileError error = fail(FileFault::maybeNotOnDisk.toString().arg(systemErrorReason(reason)));
        error.fileReplaced = true;
        return error;
    }
    return std::nullopt;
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
        removeLeftovers(target.directory);
    return error;
}

} // namespace quilmet
