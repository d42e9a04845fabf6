// SPDX-License-Identifier: GPL-3.0-or-later
// The durable replace on POSIX calls, each step checked: write a new file, sync it, rename it over.
#include "files/countfiles.h"
#include "files/savefile.h"
#include "files/systemerror.h"
#include "files/temporaryname.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace quilmet {

namespace {

// As many symbolic links in a row as Linux follows before it gives ELOOP.
constexpr int maxLinks = 40;

// An open file descriptor, closed when it goes unless closed (and checked) before.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Closes the descriptor; returns the errno of the close, 0 when it succeeded. The descriptor
    // is gone either way (on Linux even after EINTR).
    int close()
    {
        if (m_fd < 0)
            return 0;
        return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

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

// Creates a file of the writer's own name in a folder, open for writing and closed on exec;
// returns the descriptor, invalid with errno set when nothing could be made.
Descriptor createTemporary(int directory, mode_t mode, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryFileName();
        const int fd = ::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    return Descriptor(-1);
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

// Gives the new file the old one's owner, group and permission bits as far as the process may.
// Nothing here fails the save: where the file system keeps no owner or mode, or refuses to
// change them, the file keeps the mode it was made with, the old mode less the umask.
void keepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return;
    mode_t mode = old.st_mode & 07777;
    bool ownerKept = made.st_uid == old.st_uid;
    bool groupKept = made.st_gid == old.st_gid;
    if (!ownerKept || !groupKept) {
        if (::fchown(fd, old.st_uid, old.st_gid) == 0)
            ownerKept = groupKept = true;
        else if (!groupKept && ::fchown(fd, uid_t(-1), old.st_gid) == 0)
            groupKept = true;
    }
    // What the old group could do, another group may not: it gets what everybody gets.
    if (!groupKept)
        mode = (mode & ~mode_t(S_ISGID | S_IRWXG)) | ((mode & S_IRWXO) << 3);
    if (!ownerKept)
        mode &= ~mode_t(S_ISUID);
    if ((made.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
}

} // namespace

std::optional<FileError> saveFile(const QString& path, QByteArrayView bytes)
{
    const auto fail = [&](const QString& reason) { return FileError{path, reason}; };
    Target target;
    if (const std::optional<QString> reason = resolveTarget(QFile::encodeName(path), target))
        return fail(*reason);

    const Descriptor directory(::open(target.directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return fail(systemErrorReason(errno));
    // Made with no more than the old permissions (the umask takes its part), so that nobody may
    // read the new file who could not read the old one; a new file as any program makes one.
    const mode_t mode = target.exists ? target.old.st_mode & 0777 : 0666;
    QByteArray temporary;
    Descriptor file = createTemporary(directory.fd(), mode, temporary);
    if (!file.isOpen())
        return fail(systemErrorReason(errno));

    // From here on, a failure takes the temporary file away again; closed first, since a network
    // file system keeps a file removed while open under another name until it is closed.
    const auto failRemoving = [&](const QString& reason) {
        file.close();
        ::unlinkat(directory.fd(), temporary.constData(), 0);
        return fail(reason);
    };
    if (const int error = writeAll(file.fd(), bytes))
        return failRemoving(systemErrorReason(error));
    if (target.exists)
        keepOwnerAndMode(file.fd(), target.old);
    if (::fsync(file.fd()) != 0)
        return failRemoving(systemErrorReason(errno));
    // A file system that took the writes without keeping them shows it in the size, if at all.
    struct stat written;
    if (::fstat(file.fd(), &written) != 0)
        return failRemoving(systemErrorReason(errno));
    if (written.st_size != bytes.size())
        return failRemoving(FileFault::notStored.toString());
    // Network file systems report a write that failed on its way only here.
    if (const int error = file.close())
        return failRemoving(systemErrorReason(error));
    if (::renameat(directory.fd(), temporary.constData(), directory.fd(), target.name.constData()) != 0)
        return failRemoving(systemErrorReason(errno));

    // The rename is on disk only once its folder is. File systems that can't sync a folder say
    // EINVAL: there is nothing more to wait for there.
    if (::fsync(directory.fd()) != 0 && errno != EINVAL)
        return fail(FileFault::maybeNotOnDisk.toString().arg(systemErrorReason(errno)));
    return std::nullopt;
}

} // namespace quilmet
