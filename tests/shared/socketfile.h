// SPDX-License-Identifier: GPL-3.0-or-later
// A socket file, of the kind a listing must neither take for a folder nor open: made by the lists' tests.
#pragma once

#include <cstring>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quilmet::testing {

// Makes a socket file at path; the socket itself is closed at once, its file stays.
inline bool makeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace quilmet::testing
