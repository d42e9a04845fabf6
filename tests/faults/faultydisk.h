// SPDX-License-Identifier: GPL-3.0-or-later
// A folder seen through the pass-through file system that fails one kind of call, mounted in a
// mount namespace of the test's own.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// Moves the calling thread into a mount namespace of its own, whose mounts nothing else on the
// machine sees and which go with the test; returns why it can't, or nothing.
inline std::optional<QString> enterPrivateMountNamespace()
{
    if (QString::fromUtf8(FAULTFS).isEmpty())
        return u"faultfs was not built: libfuse3 (libfuse3-dev) is missing"_s;
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return u"/dev/fuse is not available: "_s + QString::fromLocal8Bit(std::strerror(errno));
    if (::unshare(CLONE_NEWNS) != 0)
        return u"no mount namespace of its own (unshare): "_s + QString::fromLocal8Bit(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return u"the mounts could not be made private: "_s + QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

// Makes the backing folder and the mount point of a faulty disk in a folder, by their canonical paths;
// returns whether it could.
inline bool makeBackingAndMountPoint(const QString& folder, QString& backing, QString& mountPoint)
{
    const QDir dir(QFileInfo(folder).canonicalFilePath());
    backing = dir.filePath(u"backing"_s);
    mountPoint = dir.filePath(u"mount"_s);
    return dir.mkdir(u"backing"_s) && dir.mkdir(u"mount"_s);
}

// The backing folder seen at a mount point through faultfs, while this lives.
class FaultyDisk
{
public:
    // The faults are those faultfs names: none, write-eio, write-enospc, short-write, lost-write,
    // fsync-eio, close-eio, rename-eio, chmod-eperm, fsyncdir-eio, short-read; and getattr-hang,
    // statfs-hang, opendir-hang, readdir-hang, which hold their calls from SIGUSR1 to SIGUSR2; and
    // fsync-hold-first, write-hold-second, flush-hold-first, truncate-hold-first and
    // removal-hold-first (an unlink, or a rename from one hidden name to another), which hold that
    // one call alone until SIGUSR2; truncate-eio; and the shape words untyped, slow-lookup and trace.
    FaultyDisk(const QString& backing, const QString& mountPoint, const QString& fault, const QString& log)
        : m_mountPoint(QFile::encodeName(mountPoint))
    {
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QString::fromUtf8(FAULTFS), {backing, mountPoint, fault, log});
        QElapsedTimer waited;
        waited.start();
        struct statfs volume;
        constexpr long fuseMagic = 0x65735546;
        while (m_server.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
            if (::statfs(m_mountPoint.constData(), &volume) == 0 && volume.f_type == fuseMagic) {
                m_mounted = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_server.waitForFinished(1000);
        m_failure = u"faultfs did not mount: "_s + QString::fromLocal8Bit(m_server.readAll());
    }
    ~FaultyDisk()
    {
        if (m_mounted)
            ::umount2(m_mountPoint.constData(), MNT_DETACH);
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString failure() const { return m_failure; }
    // Returns the process id of faultfs, for the signals that start and end a hang.
    qint64 serverPid() const { return m_server.processId(); }

private:
    QByteArray m_mountPoint;
    QProcess m_server;
    bool m_mounted = false;
    QString m_failure;
};

// Mounts backing at mountPoint through faultfs with fault, into disk, logging to log; returns why it
// couldn't (why the process has no mount namespace of its own, if given), or nothing.
inline std::optional<QString> mountFaultyDisk(std::optional<FaultyDisk>& disk,
                                              const std::optional<QString>& noNamespace,
                                              const QString& backing, const QString& mountPoint,
                                              const QString& fault, const QString& log)
{
    if (noNamespace)
        return noNamespace;
    disk.emplace(backing, mountPoint, fault, log);
    if (!disk->isMounted())
        return disk->failure();
    return std::nullopt;
}

} // namespace quilmet::testing
