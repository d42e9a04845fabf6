// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a file read with POSIX calls: an open that never waits, a type check, a read.
#include "files/boundedread.h"
#include "files/countfiles.h"
#include "files/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <QScopeGuard>
#include <sys/stat.h>
#include <unistd.h>

namespace quilmet {

std::variant<QByteArray, FileError> readFileStart(const QString& path, qsizetype maxSize)
{
    // Without O_NONBLOCK the open of a pipe would wait for a writer, and without O_NOCTTY a
    // terminal at path would become the program's controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FileError{path, systemErrorReason(errno)};
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return FileError{path, systemErrorReason(errno)};
    // A directory, a pipe or a device holds no values, and reading one could wait for ever.
    if (!S_ISREG(status.st_mode))
        return FileError{path, FileFault::notAFile.toString()};
    QByteArray bytes(maxSize, Qt::Uninitialized);
    // A regular file gives all it holds, up to maxSize, in one read: fewer bytes mean its end.
    ssize_t size;
    do
        size = ::read(fd, bytes.data(), static_cast<std::size_t>(maxSize));
    while (size < 0 && errno == EINTR);
    if (size < 0)
        return FileError{path, systemErrorReason(errno)};
    bytes.truncate(size);
    return bytes;
}

} // namespace quilmet
