// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it, on Linux's own calls: the mount that holds a folder,
// the start directory, and one folder's entries read in one pass, the links and the entries of
// unknown type looked up apart.
#include "system/descriptor.h"
#include "system/filesystem.h"
#include "system/filesystemcase.h"
#include "system/offthread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <QDir>
#include <QFile>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace quilmet {

const Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;

namespace {

// Returns the id of the mount that holds the entry name of the open folder at, or nothing where the
// system doesn't tell it.
std::optional<quint64> mountId(int at, const char* name)
{
    struct statx info;
    if (::statx(at, name, AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return info.stx_mnt_id;
}

// Returns the mount ids of "/" and of each folder on an absolute path down to the path itself, each
// asked of the folder above it, so that the kernel looks up every name once; nothing when one can't
// be had.
std::optional<std::vector<quint64>> mountIdsDown(const QByteArray& path)
{
    std::vector<quint64> ids;
    Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return std::nullopt;
    bool complete = true;
    if (const std::optional<quint64> id = mountId(folder.fd(), "."))
        ids.push_back(*id);
    else
        complete = false;
    const QList<QByteArray> names = path.split('/');
    for (qsizetype i = 0; complete && i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        const std::optional<quint64> id = mountId(folder.fd(), names[i].constData());
        if (!id) {
            complete = false;
            break;
        }
        ids.push_back(*id);
        if (i + 1 == names.size())
            break;
        folder = Descriptor(::openat(folder.fd(), names[i].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        complete = folder.isOpen();
    }
    if (!complete)
        return std::nullopt;
    return ids;
}

// Returns whether the system's own name for what an absolute, clean path opens is that path, so that
// no folder on it is a symbolic link: each folder on it is then where the path says.
bool leadsNowhereElse(const QByteArray& path)
{
    const Descriptor file(::open(path.constData(), O_PATH | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    QByteArray name(path.size() + 2, Qt::Uninitialized);
    const ssize_t size = ::readlink(("/proc/self/fd/" + QByteArray::number(file.fd())).constData(),
                                    name.data(), std::size_t(name.size()));
    return size == path.size() && QByteArrayView(name.constData(), size) == path;
}

// Returns the highest folder on an absolute, clean path without links that is on the path's own
// mount, or nothing when a mount can't be told. Without links the folders of one mount follow one
// another on the path (a mount holds everything below its mount point down to the next mount), so
// the top of that run is found by doubling steps down from the root and then halving: a few calls
// whatever the depth.
std::optional<QByteArray> topOfOwnMount(const QByteArray& path)
{
    std::vector<qsizetype> ends{1}; // the lengths of the folders on the path, "/" first
    for (qsizetype at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1))
        ends.push_back(at);
    if (path.size() > 1)
        ends.push_back(path.size());
    const auto idAt = [&](qsizetype i) {
        return mountId(AT_FDCWD, path.left(ends[std::size_t(i)]).constData());
    };
    const std::optional<quint64> own = idAt(qsizetype(ends.size()) - 1);
    if (!own)
        return std::nullopt;
    qsizetype on = qsizetype(ends.size()) - 1; // known on the own mount
    qsizetype off = -1;                        // known on another, or above the root
    // From the root down, where the short paths cost least and most mounts are.
    for (qsizetype i = 0; i < on; i = 2 * i + 1) {
        const std::optional<quint64> id = idAt(i);
        if (!id)
            return std::nullopt;
        if (*id == *own) {
            on = i;
            break;
        }
        off = i;
    }
    while (on - off > 1) {
        const qsizetype i = off + (on - off) / 2;
        const std::optional<quint64> id = idAt(i);
        if (!id)
            return std::nullopt;
        (*id == *own ? on : off) = i;
    }
    return path.left(ends[std::size_t(on)]);
}

// Returns the home directory, from the password database when HOME is unset: a home of "/" would
// send a save to the root directory that the user never opened.
QString homeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return QDir::homePath();
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QDir::homePath();
}

// Returns for each of names, entries of the folder open at dirFd, whether it leads to a folder. The
// links are asked in turn off this thread; one whose target doesn't answer within linkDeadline
// counts as none, and the next are asked by a new call, the stuck one let go. Past linksDeadline
// the rest count as none unasked.
std::vector<char> leadToFolders(int dirFd, std::vector<std::string> names)
{
    const std::size_t count = names.size();
    std::vector<char> kinds(count, 0);
    const auto shared = std::make_shared<const std::vector<std::string>>(std::move(names));
    const auto budgetEnd = std::chrono::steady_clock::now() + linksDeadline;
    std::size_t next = 0;
    while (next < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            budgetEnd - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            break;
        // Each call has a descriptor and answers of its own, which a call let go keeps.
        const auto folder = std::make_shared<const Descriptor>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        if (!folder->isOpen())
            break;
        const std::size_t first = next;
        const auto told = std::make_shared<std::vector<char>>(count - first);
        // Each link is a step: the first that doesn't answer within its deadline is a file.
        const auto waited = waitOffThread<bool>(
            [folder, shared, told, first](const CallLink& link) {
                for (std::size_t i = first; i < shared->size() && !link.cancelled(); ++i) {
                    struct stat target;
                    (*told)[i - first] = ::fstatat(folder->fd(), (*shared)[i].c_str(), &target, 0) == 0 &&
                                         S_ISDIR(target.st_mode);
                    link.step();
                }
                return true;
            },
            left, linkDeadline);
        std::copy_n(told->begin(), waited.steps, kinds.begin() + std::ptrdiff_t(first));
        if (waited.result)
            break;
        next = first + waited.steps + 1; // listed as a file; the next is asked anew
    }
    return kinds;
}

// Returns the type (S_IFDIR, S_IFLNK...) of the entry name of the open folder at, without following a
// link: 0 when it can't be had, nothing when the entry is gone.
std::optional<mode_t> entryType(int at, const char* name)
{
    // Only the type is wanted: a network drive may answer it from what it holds, unsynced.
    struct statx info;
    if (::statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<mode_t>(0);
    return info.stx_mask & STATX_TYPE ? info.stx_mode & S_IFMT : 0;
}

// Puts each of links, entries of the folder open at dirFd, with the folders or the files.
void sortLinks(int dirFd, std::vector<std::string> links, std::vector<std::string>& folders,
               std::vector<std::string>& files)
{
    if (links.empty())
        return;
    const std::vector<char> kinds = leadToFolders(dirFd, links);
    for (std::size_t i = 0; i < links.size(); ++i)
        (kinds[i] ? folders : files).push_back(std::move(links[i]));
}

// Returns the names sorted as bytes, which in UTF-8 is the order of the characters.
QList<NativeName> sortedNames(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    QList<NativeName> list;
    list.reserve(qsizetype(names.size()));
    for (const std::string& name : names)
        list.append(QByteArray(name.data(), qsizetype(name.size())));
    return list;
}

} // namespace

QStringList systemVolumes()
{
    QStringList roots;
    QFile table(u"/proc/self/mountinfo"_s);
    if (table.open(QIODevice::ReadOnly))
        roots = mountPoints(table.readAll());
    if (roots.isEmpty())
        roots.append(QDir::rootPath());
    return roots;
}

QString volumeOf(const NativeName& path)
{
    // Only the folders on the path are asked, which the path's own lookup passes too. The path is
    // cleaned as bytes (Latin-1 keeps every byte as one character), so that a name of any bytes
    // stays itself.
    const QByteArray bytes = QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
    if (bytes.startsWith('/')) {
        if (leadsNowhereElse(bytes)) {
            if (const std::optional<QByteArray> top = topOfOwnMount(bytes))
                return QFile::decodeName(*top);
        }
        // A link on the path may lead to another mount and back: every folder is asked.
        if (const auto ids = mountIdsDown(bytes)) {
            // The highest folder above which the mount changes; ids[0] is the root's.
            qsizetype top = qsizetype(ids->size()) - 1;
            while (top > 0 && (*ids)[std::size_t(top - 1)] == ids->back())
                --top;
            if (top == 0)
                return QDir::rootPath();
            QByteArray root = bytes;
            for (qsizetype up = qsizetype(ids->size()) - 1; up > top; --up)
                root.truncate(root.lastIndexOf('/'));
            return QFile::decodeName(root);
        }
    }
    return volumeHolding(volumeRoots(systemVolumes()), shownName(path));
}

NativeName startDirectory(StartCheck check)
{
    // Taken as bytes, so that a folder of any name opens as itself. A directory deleted, deeper than
    // a path can name, or unreachable gives no absolute path that leads to it.
    if (char* const current = ::getcwd(nullptr, 0)) {
        const QByteArray path(current);
        ::free(current);
        // The C library names a directory deeper than PATH_MAX too, which no call can then open.
        struct stat info;
        if (path.startsWith('/') && path.size() < PATH_MAX &&
            (check == StartCheck::ByName || (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))))
            return path;
    }
    return QFile::encodeName(homeDirectory());
}

std::variant<FolderEntries, FolderFault> readFolder(const NativeName& path)
{
    FolderEntries entries;
    DIR* const dir = ::opendir(path.constData());
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR ? FolderFault::Missing : FolderFault::Unreadable;
    // A folder that can be read but not entered shows names whose files can't be reached.
    if (::faccessat(::dirfd(dir), ".", X_OK, 0) != 0) {
        ::closedir(dir);
        return FolderFault::Unreadable;
    }
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> links;
    std::vector<std::string> unknown;
    while (const dirent* entry = ::readdir(dir)) {
        const char* const name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        switch (entry->d_type) {
        case DT_DIR:
            folders.emplace_back(name);
            break;
        case DT_LNK:
            links.emplace_back(name);
            break;
        case DT_UNKNOWN:
            unknown.emplace_back(name);
            break;
        default:
            files.emplace_back(name);
        }
    }
    sortLinks(::dirfd(dir), std::move(links), folders, files);
    ::closedir(dir);
    entries.folders = sortedNames(std::move(folders));
    entries.files = sortedNames(std::move(files));
    entries.unknown = sortedNames(std::move(unknown));
    return entries;
}

void askEntryKinds(const NativeName& path, const QList<NativeName>& names,
                   const std::function<void(FolderEntries)>& told, const std::function<bool()>& stop)
{
    const Descriptor folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int dir = folder.fd();
    if (!folder.isOpen()) {
        told(FolderEntries{.folders = {}, .files = names, .unknown = {}});
        return;
    }
    // Told in batches, so that a fast drive costs the lists one insertion, not one for each name.
    constexpr auto batchTime = std::chrono::milliseconds(50);
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> links;
    auto lastTold = std::chrono::steady_clock::now();
    const auto tell = [&] {
        if (folders.empty() && files.empty())
            return;
        told(FolderEntries{.folders = sortedNames(std::exchange(folders, {})),
                           .files = sortedNames(std::exchange(files, {})),
                           .unknown = {}});
        lastTold = std::chrono::steady_clock::now();
    };
    for (const NativeName& name : names) {
        if (stop())
            return;
        // An entry removed since the listing is in neither list, as a listing read now would leave it out.
        if (const std::optional<mode_t> type = entryType(dir, name.constData())) {
            (*type == S_IFDIR   ? folders
             : *type == S_IFLNK ? links
                                : files)
                .emplace_back(name.constData(), std::size_t(name.size()));
        }
        if (std::chrono::steady_clock::now() - lastTold >= batchTime)
            tell();
    }
    if (!stop()) {
        sortLinks(dir, std::move(links), folders, files);
        tell();
    }
}

qsizetype sortedPosition(const QList<NativeName>& names, const NativeName& name)
{
    const auto before = std::less<>();
    return std::lower_bound(names.begin(), names.end(), name, before) - names.begin();
}

} // namespace quilmet
