// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it: the parts alike on every system, the drives of a mount
// table and the roots that hold a path; each system's own calls are in filesystem_posix.cpp and
// filesystem_windows.cpp.
#include "system/filesystem.h"

#include "system/filesystemcase.h"

#include <algorithm>
#include <array>
#include <QFile>
#include <QStorageInfo>

namespace quilmet {

namespace {

// The kernel's own file systems: views of processes, devices and kernel objects, and the automounter's
// triggers, which a file manager doesn't offer either. A tmpfs or ramfs holds files and stays.
constexpr std::array<QByteArrayView, 22> kernelFileSystems{
    "autofs", "binder",     "binfmt_misc", "bpf",       "cgroup",    "cgroup2", "configfs", "debugfs",
    "devpts", "devtmpfs",   "efivarfs",    "fusectl",   "hugetlbfs", "mqueue",  "nsfs",     "proc",
    "pstore", "rpc_pipefs", "securityfs",  "selinuxfs", "sysfs",     "tracefs",
};

// The kernel's own folders, which file managers leave out with all that is mounted below them.
constexpr std::array<QByteArrayView, 3> kernelPlaces{"/dev", "/proc", "/sys"};

// Returns a field of the mount table with its escapes (\040 for a blank, \011, \012, \134) undone.
QByteArray unescaped(QByteArrayView field)
{
    QByteArray text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            text.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            text.append(field[i]);
        }
    }
    return text;
}

QList<QByteArrayView> split(QByteArrayView text, char separator)
{
    QList<QByteArrayView> parts;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf(separator, at);
        if (end < 0)
            end = text.size();
        parts.append(text.sliced(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool holds(const QString& root, const QString& path)
{
    if (root.compare(path, fileNameCase) == 0)
        return true;
    const QString above = root.endsWith(u'/') ? root : root + u'/';
    return path.startsWith(above, fileNameCase);
}

} // namespace

void sortByName(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, fileNameCase) < 0; });
}

QStringList mountPoints(QByteArrayView mountTable)
{
    QStringList points;
    for (const QByteArrayView line : split(mountTable, '\n')) {
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, options.
        const QList<QByteArrayView> fields = split(line, ' ');
        const auto separator = std::find(fields.begin() + std::min<qsizetype>(fields.size(), 6), fields.end(),
                                         QByteArrayView("-"));
        if (separator == fields.end() || separator + 1 == fields.end())
            continue;
        if (std::find(kernelFileSystems.begin(), kernelFileSystems.end(), *(separator + 1)) !=
            kernelFileSystems.end())
            continue;
        // Whatever is mounted in the kernel's own places (a tmpfs at /dev/shm, the cgroup tree) holds
        // nothing of the user's either.
        const QByteArray point = unescaped(fields[4]);
        if (std::any_of(kernelPlaces.begin(), kernelPlaces.end(), [&](QByteArrayView place) {
                return point == place || (point.startsWith(place) && point[place.size()] == '/');
            }))
            continue;
        points.append(QFile::decodeName(point));
    }
    return points;
}

bool volumeIsReady(const QString& root)
{
    const QStorageInfo storage(root);
    return storage.isValid() && storage.isReady();
}

QStringList volumeRoots(QStringList roots)
{
    sortByName(roots);
    roots.erase(
        std::unique(roots.begin(), roots.end(),
                    [](const QString& a, const QString& b) { return a.compare(b, fileNameCase) == 0; }),
        roots.end());
    return roots;
}

QString volumeHolding(const QStringList& roots, const QString& path)
{
    QString holder;
    for (const QString& root : roots) {
        if (holds(root, path) && root.size() > holder.size())
            holder = root;
    }
    return holder;
}

} // namespace quilmet
