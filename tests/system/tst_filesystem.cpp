// SPDX-License-Identifier: GPL-3.0-or-later
// The file system as the file dialogs read it: the drives from the mount table, the start directory
// and its fallbacks, and one folder's entries sorted by kind, those of unknown type asked apart.
#include "socketfile.h"
#include "system/filesystem.h"
#include "testfiles.h"
#include "unansweringmount.h"
#include "watchdog.h"

#include <cstring>
#include <optional>
#include <pwd.h>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

// addColumn<StartCheck> and QFETCH pass the value through Qt's meta-type system, which has to know
// the type. The macro specializes a template of Qt's, so it stands outside any namespace.
Q_DECLARE_METATYPE(quilmet::StartCheck)

namespace {

// Why this process has no mount namespace of its own, or nothing; decided before any thread starts,
// since a mount namespace is the calling thread's.
std::optional<QString> noOwnMounts;

// Turns names into text so that a list can be compared with plain string literals. The order is
// kept, so a comparison with the result also checks how the code under test sorted.
QStringList shown(const QList<NativeName>& names)
{
    QStringList texts;
    for (const NativeName& name : names)
        texts.append(shownName(name));
    return texts;
}

} // namespace

// Checks the drives first against mount tables written out as text and then against the machine's
// own, where only general rules can hold. The remaining tests build real folders, links, pipes and
// sockets below m_dir and compare what the reading functions return. Anything process-wide that a
// test changes, such as HOME or the current directory, it puts back itself, since all tests share
// one process.
class FileSystemTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around each data row, not just around each test function, so no
    // row sees the files of the one before. A slot ending in _data fills the table for the slot of
    // the same name.
    void init();
    void cleanup();

    void mountTableGivesTheDrives_data();
    void mountTableGivesTheDrives();
    void systemDrivesLeaveOutTheKernelsFileSystems();
    void unreachableStartDirectoryFallsBackToHome_data();
    void unreachableStartDirectoryFallsBackToHome();
    void entriesAreSortedByKind();
    void entriesOfUnknownTypeAreAskedEachOnce();
    void eachLinkWaitsItsOwnDeadline_data();
    void eachLinkWaitsItsOwnDeadline();

private:
    // Owned by the pair init and cleanup: made in the one, deleted in the other.
    QTemporaryDir* m_temp = nullptr;
    QString m_dir;
};

void FileSystemTest::init()
{
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    // The system reports a current directory with its links resolved. Were the temporary folder
    // reached through a link, a comparison by text with m_dir would fail without this step.
    m_dir = QFileInfo(m_temp->path()).canonicalFilePath();
}

void FileSystemTest::cleanup()
{
    // Deleting the object also removes the folder from the disk, with whatever the test left in
    // it.
    delete m_temp;
}

// Each row is a table in the format of the kernel's mountinfo: the fifth field is the mount point,
// and the file system's type follows the lone dash.
void FileSystemTest::mountTableGivesTheDrives_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("drives");

    // Mounts 41 and 43 lie below /run, which stays a drive itself, so only their types nsfs and
    // rpc_pipefs can keep them out. The table has /run before /home and the expected list has them
    // the other way round, which shows the sorting.
    QTest::newRow("a desktop's table, the kernel's file systems left out")
        << QByteArray("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                      "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                      "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
                      "25 24 0:6 / /sys/kernel/security rw shared:3 - securityfs securityfs rw\n"
                      "26 22 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=4k\n"
                      "27 26 0:23 / /dev/pts rw shared:9 - devpts devpts rw,gid=5\n"
                      "28 24 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw\n"
                      "29 28 0:37 / /sys/fs/cgroup/cpu rw shared:40 - cgroup cgroup rw,cpu\n"
                      "30 26 0:20 / /dev/mqueue rw shared:14 - mqueue mqueue rw\n"
                      "31 24 0:7 / /sys/kernel/debug rw shared:15 - debugfs debugfs rw\n"
                      "32 24 0:12 / /sys/kernel/tracing rw shared:16 - tracefs tracefs rw\n"
                      "33 24 0:27 / /sys/fs/pstore rw shared:5 - pstore pstore rw\n"
                      "34 24 0:28 / /sys/fs/bpf rw shared:6 - bpf bpf rw,mode=700\n"
                      "35 24 0:29 / /sys/kernel/config rw shared:17 - configfs configfs rw\n"
                      "36 24 0:30 / /sys/fs/fuse/connections rw shared:18 - fusectl fusectl rw\n"
                      "37 23 0:31 / /proc/sys/fs/binfmt_misc rw shared:19 - autofs systemd-1 rw,fd=29\n"
                      "38 37 0:32 / /proc/sys/fs/binfmt_misc rw shared:20 - binfmt_misc binfmt_misc rw\n"
                      "39 26 0:33 / /dev/hugepages rw shared:21 - hugetlbfs hugetlbfs rw\n"
                      "40 22 0:34 / /run rw shared:22 - tmpfs tmpfs rw,mode=755\n"
                      "41 40 0:4 net:[4026532] /run/netns/x rw shared:23 - nsfs nsfs rw\n"
                      "42 24 0:35 / /sys/firmware/efi/efivars rw - efivarfs efivarfs rw\n"
                      "43 40 0:36 / /run/rpc_pipefs rw - rpc_pipefs sunrpc rw\n"
                      "44 22 8:2 / /home rw,relatime shared:24 - ext4 /dev/sda2 rw\n")
        << QStringList{u"/"_s, u"/home"_s, u"/run"_s};
    // The types here, such as tmpfs, ext4 and fuse.sshfs, are ones that other rows keep, so the
    // place alone must rule a mount out. /devices and "/sys x" merely begin with the same letters,
    // and /mnt/proc and /system/dev have the name further down: a match needs the whole first part
    // of the path.
    QTest::newRow("anything mounted in the kernel's places left out, names beside them kept")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "90 22 0:70 / /dev rw,nosuid - tmpfs tmpfs rw,size=65536k\n"
                      "91 90 0:71 / /dev/shm rw - tmpfs shm rw\n"
                      "92 22 0:72 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
                      "93 22 0:73 / /proc/driver/x rw - ext4 /dev/sdf1 rw\n"
                      "94 90 0:74 / /dev/fuse\\040mount rw - fuse.sshfs u@host: rw\n"
                      "95 22 8:81 / /devices rw - ext4 /dev/sdf2 rw\n"
                      "96 22 8:82 / /sys\\040x rw - ext4 /dev/sdf3 rw\n"
                      "97 22 8:83 / /mnt/proc rw - ext4 /dev/sdf4 rw\n"
                      "98 22 8:84 / /system/dev rw - ext4 /dev/sdf5 rw\n")
        << QStringList{u"/"_s, u"/devices"_s, u"/mnt/proc"_s, u"/sys x"_s, u"/system/dev"_s};
    // The table writes such characters as a backslash and three octal digits: \040 is 32, a blank,
    // and \134 is 92, a backslash. Decoding has to come after the split into lines and fields, or
    // \012 would cut "/mnt/new\nline" in two.
    QTest::newRow("escaped blanks, tabs, line ends and backslashes")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "50 22 8:17 / /media/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
                      "51 22 8:18 / /mnt/a\\011b rw - ext4 /dev/sdb2 rw\n"
                      "52 22 8:19 / /mnt/back\\134slash rw - ext4 /dev/sdb3 rw\n"
                      "53 22 8:20 / /mnt/new\\012line rw - ext4 /dev/sdb4 rw\n")
        << QStringList{u"/"_s, u"/media/USB Stick"_s, u"/mnt/a\tb"_s, u"/mnt/back\\slash"_s,
                       u"/mnt/new\nline"_s};
    // Both / and /mnt/disk stand in the table twice, with different types, so four lines give two
    // drives.
    QTest::newRow("a mount point mounted over, once")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "60 22 8:33 / /mnt/disk rw - ext4 /dev/sdc1 rw\n"
                      "61 60 0:40 / /mnt/disk rw - tmpfs tmpfs rw\n"
                      "62 22 0:41 / / rw - overlay overlay rw,lowerdir=/a\n")
        << QStringList{u"/"_s, u"/mnt/disk"_s};
    // The type has no fixed position: it is the eighth field for /srv, but the eleventh for /data,
    // whose three optional fields come before the dash. It can only be found from the dash on.
    QTest::newRow("no optional fields or several")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "63 22 8:49 / /srv rw - xfs /dev/sdd rw\n"
                      "64 22 8:50 / /data rw shared:30 master:2 propagate_from:1 - btrfs /dev/sde rw\n")
        << QStringList{u"/"_s, u"/data"_s, u"/srv"_s};
    // All four extra mounts have the device number 0 before the colon, as the kernel's own file
    // systems in the first row do, so that number can't serve to tell them apart.
    QTest::newRow("file systems of a user's files kept: memory, network, user space")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "70 22 0:50 / /tmp rw - tmpfs tmpfs rw\n"
                      "71 22 0:51 / /mnt/share rw - cifs //server/share rw\n"
                      "72 22 0:52 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
                      "73 22 0:53 / /mnt/ram rw - ramfs ramfs rw\n")
        << QStringList{u"/"_s, u"/home/u/remote"_s, u"/mnt/ram"_s, u"/mnt/share"_s, u"/tmp"_s};
    // /broken has no dash and /cut ends right after it. Neither line, nor the empty one between
    // them, may give a drive or spoil the good line before them.
    QTest::newRow("lines without a type, and an unfinished last line, left out")
        << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "80 22 0:60 / /broken rw\n"
                      "\n"
                      "81 22 0:61 / /cut rw -")
        << QStringList{u"/"_s};
}

// Takes the table as bytes, so the result doesn't depend on what is mounted where the test runs.
void FileSystemTest::mountTableGivesTheDrives()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, drives);
    // The drives as the drive selector lists them: sorted, each once.
    QCOMPARE(volumeRoots(mountPoints(table)), drives);
}

void FileSystemTest::systemDrivesLeaveOutTheKernelsFileSystems()
{
    // What else is mounted differs from machine to machine, so beyond the root only rules that
    // hold everywhere are checked.
    const QStringList drives = systemVolumes();
    QVERIFY2(drives.contains(u"/"_s), qPrintable(drives.join(u' ')));
    // The table itself is read from /proc, so that /proc is mounted.
    QVERIFY2(!drives.contains(u"/proc"_s), qPrintable(drives.join(u' ')));
    for (const QString& drive : drives) {
        // The slash added to the place keeps a drive such as /devices from failing the check,
        // while /dev/shm would still fail it.
        for (const QString& place : {u"/dev"_s, u"/proc"_s, u"/sys"_s})
            QVERIFY2(drive != place && !drive.startsWith(place + u'/'), qPrintable(drive));
    }
}

// Four cases for each of the two ways to check, eight rows in all. An empty HOME has to give the
// same result as an unset one.
void FileSystemTest::unreachableStartDirectoryFallsBackToHome_data()
{
    QTest::addColumn<bool>("tooDeep");
    QTest::addColumn<QByteArray>("home"); // "set": a folder of the test's; else HOME is unset or empty
    QTest::addColumn<StartCheck>("check");
    for (const auto& [check, name] :
         {std::pair{StartCheck::Asked, "asked"}, {StartCheck::ByName, "by name"}}) {
        QTest::addRow("deleted, %s", name) << false << QByteArray("set") << check;
        QTest::addRow("deeper than a path can name, %s", name) << true << QByteArray("set") << check;
        QTest::addRow("deleted, HOME unset, %s", name) << false << QByteArray("unset") << check;
        QTest::addRow("deleted, HOME empty, %s", name) << false << QByteArray("empty") << check;
    }
}

void FileSystemTest::unreachableStartDirectoryFallsBackToHome()
{
    QFETCH(bool, tooDeep);
    QFETCH(QByteArray, home);
    QFETCH(StartCheck, check);
    const QString previous = QDir::currentPath();
    const QByteArray savedHome = qgetenv("HOME");
    // Guards run in reverse order of their making. This one is made before climbOut, so it runs
    // after it: climbOut's relative steps need the current directory still to be inside the deep
    // tree.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        QVERIFY(QDir::setCurrent(previous));
    });
    // Without HOME, the password database's home, as a home of "/" would send a save to the root.
    const QString expected =
        home == "set" ? m_dir + u"/home"_s : QFile::decodeName(::getpwuid(::getuid())->pw_dir);
    if (home == "set") {
        QVERIFY(QDir(m_dir).mkdir(u"home"_s));
        qputenv("HOME", QFile::encodeName(expected));
    } else if (home == "empty") {
        qputenv("HOME", "");
    } else {
        qunsetenv("HOME");
    }
    QVERIFY(QDir(m_dir).mkdir(u"start"_s));
    QVERIFY(QDir::setCurrent(m_dir + u"/start"_s));
    // While the directory can be reached it must be returned, although HOME has been changed
    // already. This shows that the later result comes from the directory's loss alone.
    QCOMPARE(shownName(startDirectory(check)), m_dir + u"/start"_s);
    // Twenty names of 250 bytes: a current directory longer than any path the system names.
    const QByteArray level(250, 'd');
    // Twenty levels of 250 bytes and a slash make 5020 bytes, beyond Linux's limit of 4096 for a
    // path. With 0 levels both loops do nothing, so the rows with a deleted directory run the same
    // code.
    const int levels = tooDeep ? 20 : 0;
    // Climbs out one level at a time and removes the folder just left, which is empty by then. An
    // absolute path to the inner levels would be too long to use.
    const auto climbOut = qScopeGuard([&] {
        for (int i = 0; i < levels; ++i)
            QVERIFY(::chdir("..") == 0 && ::rmdir(level.constData()) == 0);
    });
    // Makes and enters each level by its short relative name, as no single call could name the
    // whole path.
    for (int i = 0; i < levels; ++i)
        QVERIFY(::mkdir(level.constData(), 0700) == 0 && ::chdir(level.constData()) == 0);
    // Linux lets a process's current directory be removed: the process stays in it, but no path
    // leads there any more.
    if (!tooDeep)
        QVERIFY(QDir(m_dir).rmdir(u"start"_s));

    QCOMPARE(shownName(startDirectory(check)), expected);
}

void FileSystemTest::entriesAreSortedByKind()
{
    // sub/inner must not turn up in the result, as a listing covers one level only.
    QVERIFY(QDir(m_dir).mkpath(u"sub/inner"_s) && QDir(m_dir).mkpath(u".config"_s));
    QVERIFY(writeFile(m_dir + u"/file"_s, "") && writeFile(m_dir + u"/.hidden"_s, ""));
    // Relative targets are resolved from the link's own folder. "loop" points to itself, so
    // following it ends in an error. Only "link to sub" leads to a folder, and all the others
    // count as files.
    const std::pair<const char*, const char*> links[] = {
        {"link to sub", "sub"},       {"file link", "file"}, {"dangling", "missing"},
        {"device link", "/dev/null"}, {"loop", "loop"},
    };
    for (const auto& [name, target] : links)
        QCOMPARE(::symlink(target, QFile::encodeName(m_dir + u'/' + QLatin1StringView(name)).constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir + u"/pipe"_s).constData(), 0600), 0);
    QVERIFY(makeSocket(m_dir + u"/socket"_s));

    // A listing that opened the pipe would wait for a writer: after a few seconds the watchdog
    // comes as one, and the test fails.
    Watchdog watchdog(openWritingEnd(m_dir + u"/pipe"_s));
    const auto listing = readFolder(QFile::encodeName(m_dir));
    // stop() is called right after the listing, so that the checks below don't use up the
    // watchdog's time. It joins the thread, which makes its answer final.
    QVERIFY2(!watchdog.stop(), "the listing opened the pipe and waited for a writer");
    // The listing holds either entries or a fault. get_if gives null for a fault, so the test
    // fails at the next line instead of throwing.
    const auto* entries = std::get_if<FolderEntries>(&listing);
    QVERIFY(entries);
    // Names with a dot are listed, "." and ".." are not; each list is sorted by name.
    QCOMPARE(shown(entries->folders), (QStringList{u".config"_s, u"link to sub"_s, u"sub"_s}));
    QCOMPARE(shown(entries->files), (QStringList{u".hidden"_s, u"dangling"_s, u"device link"_s, u"file"_s,
                                                 u"file link"_s, u"loop"_s, u"pipe"_s, u"socket"_s}));
    // Here the types of all entries could be told, so none is left to be asked apart.
    QCOMPARE(entries->unknown, QList<NativeName>());

    QCOMPARE(std::get<FolderFault>(readFolder(QFile::encodeName(m_dir + u"/missing"_s))),
             FolderFault::Missing);
    // A path that exists but is no folder gives the same fault as one that doesn't exist.
    QCOMPARE(std::get<FolderFault>(readFolder(QFile::encodeName(m_dir + u"/file"_s))), FolderFault::Missing);
}

void FileSystemTest::entriesOfUnknownTypeAreAskedEachOnce()
{
    QVERIFY(QDir(m_dir).mkdir(u"sub"_s));
    QVERIFY(writeFile(m_dir + u"/file"_s, ""));
    QCOMPARE(::symlink("sub", QFile::encodeName(m_dir + u"/link to sub"_s).constData()), 0);
    QCOMPARE(::symlink("missing", QFile::encodeName(m_dir + u"/dangling"_s).constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir + u"/pipe"_s).constData(), 0600), 0);
    QVERIFY(makeSocket(m_dir + u"/socket"_s));
    // As a drive that tells no types would list them, and a name gone since.
    const QList<NativeName> names{"sub", "file", "link to sub", "dangling", "pipe", "socket", "gone"};

    FolderEntries told;
    // The kinds come through the callback, perhaps in several parts, so the parts are added up in
    // told. A name reported twice would stand twice in the lists compared below.
    askEntryKinds(
        QFile::encodeName(m_dir), names,
        [&](const FolderEntries& some) {
            // QVERIFY returns from the lambda only: the failure is recorded, but the asking goes
            // on.
            QVERIFY(some.unknown.isEmpty());
            told.folders += some.folders;
            told.files += some.files;
        },
        [] { return false; });
    // The order in which the answers come is not part of what is checked, so both lists are sorted
    // first.
    std::sort(told.folders.begin(), told.folders.end());
    std::sort(told.files.begin(), told.files.end());
    QCOMPARE(shown(told.folders), (QStringList{u"link to sub"_s, u"sub"_s}));
    // As a listing that told the types lists them, and without the name gone since.
    QCOMPARE(shown(told.files), (QStringList{u"dangling"_s, u"file"_s, u"pipe"_s, u"socket"_s}));

    // Asked no further once stopped.
    int calls = 0;
    // The last argument says whether to stop. It is true from the start, so not even one part may
    // be reported.
    askEntryKinds(
        QFile::encodeName(m_dir), names, [&](const FolderEntries&) { ++calls; }, [] { return true; });
    QCOMPARE(calls, 0);
}

void FileSystemTest::eachLinkWaitsItsOwnDeadline_data()
{
    QTest::addColumn<int>(
        "stuck"); // links into a drive that never answers, each between two links to a folder
    QTest::newRow("one link that never answers") << 1;
    QTest::newRow("two, which together wait less than all the links may") << 2;
}

void FileSystemTest::eachLinkWaitsItsOwnDeadline()
{
    QFETCH(int, stuck);
    // Without a mount namespace of its own, the test's mounts would show up in the rest of the
    // system.
    if (noOwnMounts)
        QSKIP(qPrintable(*noOwnMounts));
    QVERIFY(QDir(m_dir).mkpath(u"sub"_s) && QDir(m_dir).mkpath(u"nas"_s) && QDir(m_dir).mkpath(u"links"_s));
    const UnansweringMount nas(m_dir + u"/nas"_s);
    // A machine may have no FUSE, so this skips. The memory disk below needs only the right to
    // mount, which the process has shown by getting its own namespace, so there a failure counts.
    if (!nas.isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + nas.failure()));
    // A memory disk lists its entries in the order they were made, or the reverse: either way, a
    // link to the folder comes after each link that never answers.
    const QString links = m_dir + u"/links"_s;
    TinyDisk disk(links);
    QVERIFY2(disk.isMounted(), qPrintable(disk.failure()));
    QStringList folders;
    QStringList files;
    // Targets are given as absolute paths, since the links lie on the mounted disk and what they
    // point to lies outside it.
    const auto link = [&](const QString& name, const QString& target) {
        return ::symlink(QFile::encodeName(target).constData(),
                         QFile::encodeName(links + u'/' + name).constData()) == 0;
    };
    // With stuck = 2 the links made are: to sub 0, to nas 0, to sub 1, to nas 1, to sub 2. The
    // break leaves a link to the folder at both ends, whichever way the disk lists them.
    for (int i = 0; i <= stuck; ++i) {
        folders.append(u"to sub %1"_s.arg(i));
        QVERIFY(link(folders.back(), m_dir + u"/sub"_s));
        if (i == stuck)
            break;
        files.append(u"to nas %1"_s.arg(i));
        QVERIFY(link(files.back(), m_dir + u"/nas/x"_s));
    }

    const auto listing = readFolder(QFile::encodeName(links));
    const auto* entries = std::get_if<FolderEntries>(&listing);
    QVERIFY(entries);
    // Each link that never answers is a file at its own deadline; the links after it are still asked.
    QCOMPARE(shown(entries->folders), folders);
    // The expected lists were filled in number order, which is also name order while the numbers
    // have one digit. From 10 on they would need sorting, as "to nas 10" comes before "to nas 2".
    QCOMPARE(shown(entries->files), files);
}

int main(int argc, char** argv)
{
    // The new namespace starts as a copy whose mounts may still pass changes on to the original,
    // so they are all made private. If unshare fails, the mount call is not reached, as it would
    // then change the system's own mounts. This has to stay ahead of the application object, which
    // may start threads.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        noOwnMounts = u"no mount namespace of its own: "_s + QString::fromLocal8Bit(std::strerror(errno));
    QCoreApplication application(argc, argv);
    FileSystemTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filesystem.moc"
