// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE mount that never answers, for the tests of what the program does beside or on a hung drive.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/mount.h>
#include <unistd.h>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// A FUSE mount whose file system never answers: no program reads its device, so every access to
// it waits, a statfs as much as a stat or a listing, until the device is closed.
class UnansweringMount
{
public:
    explicit UnansweringMount(const QString& mountPoint) : m_mountPoint(QFile::encodeName(mountPoint))
    {
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            m_failure = u"/dev/fuse: "_s + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_fd = fd;
        const QByteArray options = "fd=" + QByteArray::number(fd) + ",rootmode=40000,user_id=0,group_id=0";
        if (::mount("unanswering", m_mountPoint.constData(), "fuse", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_failure = u"mount: "_s + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~UnansweringMount()
    {
        hangUp();
        if (m_mounted)
            ::umount2(m_mountPoint.constData(), MNT_DETACH);
    }
    UnansweringMount(const UnansweringMount&) = delete;
    UnansweringMount& operator=(const UnansweringMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString failure() const { return m_failure; }
    // Closes the device: every access waiting on the mount fails at once. Any thread may call it.
    void hangUp()
    {
        if (const int fd = m_fd.exchange(-1); fd >= 0)
            ::close(fd);
    }

private:
    QByteArray m_mountPoint;
    std::atomic<int> m_fd = -1;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace quilmet::testing
