// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a file read with POSIX calls: a look before the open, an open that never waits,
// a type check on the open file, reads.
#include "system/boundedread.h"
#include "system/descriptor.h"
#include "system/fileerror.h"
#include "system/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quilmet {

std::variant<QByteArray, FileError> readFileStart(const NativeName& name, qsizetype maxSize)
{
    const QString path = shownName(name);
    // Opening is itself an effect on a pipe (a writer waiting on it goes on, and dies of SIGPIPE
    // when the load closes it) or a device: what is not a regular file is refused unopened.
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return FileError{path, systemErrorReason(errno)};
    if (!S_ISREG(status.st_mode))
        return FileError{path, FileFault::notAFile.toString()};
    // Something else may take the name's place between the look and the open: without O_NONBLOCK
    // the open of a pipe would wait for a writer, and without O_NOCTTY a terminal would become
    // the program's controlling one.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return FileError{path, systemErrorReason(errno)};
    const int fd = file.fd();
    if (::fstat(fd, &status) != 0)
        return FileError{path, systemErrorReason(errno)};
    // A directory, a pipe or a device holds no values, and reading one could wait for ever.
    if (!S_ISREG(status.st_mode))
        return FileError{path, FileFault::notAFile.toString()};
    QByteArray bytes(maxSize, Qt::Uninitialized);
    // A network or FUSE file system may give fewer bytes than asked before the end: only a read
    // that gives none is the end.
    qsizetype filled = 0;
    while (filled < maxSize) {
        const ssize_t size = ::read(fd, bytes.data() + filled, static_cast<std::size_t>(maxSize - filled));
        if (size == 0)
            break;
        if (size > 0)
            filled += size;
        else if (errno != EINTR)
            return FileError{path, systemErrorReason(errno)};
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace quilmet
