// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests share about files: a tally to compare with, files made of lines, whole-file reads
// and writes, the entries of a directory, a tiny file system that fills up or turns read-only, and
// a watch on a named pipe that no open may wait on.
#pragma once

#include "model/tally.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <utility>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// Returns a table whose cells all differ, the extremes among them, so that a value in the wrong
// cell, a clipped one or any count a failed file action touched shows.
inline CountTable distinctCounts()
{
    CountTable counts{};
    for (int i = 0; i < cellCount; ++i)
        counts[i] = static_cast<std::int16_t>(i * 211 - 16000);
    counts.front() = -32768;
    counts.back() = 32767;
    return counts;
}

// Returns the lines, each followed by CR LF.
inline QByteArray crlfLines(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Returns lines with some of them, counted from 1, replaced.
inline QList<QByteArray> withLines(QList<QByteArray> lines, const QList<std::pair<int, QByteArray>>& changes)
{
    for (const auto& [number, text] : changes)
        lines[number - 1] = text;
    return lines;
}

// Writes a whole file, unbuffered so that a full disk shows; returns whether all of it was written.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size();
}

// Returns a file's bytes, or nothing when it can't be read.
inline std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Returns the names in a directory, hidden ones included, sorted.
inline QStringList directoryEntries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDir::Name);
}

// Files at paths of bytes, the tiny disk and the pipe's writing end are for POSIX systems: Windows
// names are UTF-16, it mounts no tmpfs, and a client's open of a Windows pipe never waits.
#ifndef Q_OS_WIN
// Writes a whole file at a path given as bytes; returns whether all of it was written.
inline bool writeNativeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Returns the bytes of a file at a path given as bytes, or nothing when it can't be read.
inline std::optional<QByteArray> readNativeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Removes a directory and all below it, whatever bytes their names are made of (Qt's own removal
// skips a name that is no UTF-8); returns whether all of it went.
inline bool removeNativeTree(const QByteArray& path)
{
    const auto removeOne = [](const char* entry, const struct stat*, int type, FTW*) {
        return (type == FTW_DP ? ::rmdir(entry) : ::unlink(entry)) == 0 ? 0 : 1;
    };
    return ::nftw(path.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// A file system of a few pages, mounted on a directory while it lives (which needs root).
class TinyDisk
{
public:
    explicit TinyDisk(const QString& mountPoint) : m_mountPoint(QFile::encodeName(mountPoint))
    {
        if (::mount("tmpfs", m_mountPoint.constData(), "tmpfs", 0, "size=64k") == 0)
            m_mounted = true;
        else
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(m_mountPoint.constData(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString failure() const { return m_failure; }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", m_mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }
    // Fills the disk with one file until a write fails; returns that write's error, 0 if none failed.
    int fill()
    {
        QFile filler(QFile::decodeName(m_mountPoint) + u"/filler"_s);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return errno;
        const QByteArray block(512, 'f');
        for (qint64 written = 0; written < (qint64(1) << 20); written += block.size()) {
            errno = 0;
            if (filler.write(block) != block.size())
                return errno;
        }
        return 0;
    }

private:
    QByteArray m_mountPoint;
    bool m_mounted = false;
    QString m_failure;
};

// Returns what a watchdog does to free a test that waits in the open of a named pipe: it opens the
// pipe's writing end, which releases such an open.
inline std::function<void()> openWritingEnd(const QString& pipe)
{
    return [path = QFile::encodeName(pipe)] {
        // Without waiting: this open succeeds only while a reader holds the pipe open.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    };
}
#endif

} // namespace quilmet::testing
