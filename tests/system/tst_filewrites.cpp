// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the state file and both exports to disk: the old file is replaced whole or left whole.
#include "filetesting.h"
#include "system/savefile.h"
#include "system/systemerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>

using namespace quilmet;
using namespace quilmet::testing;
using namespace Qt::StringLiterals;

namespace {

// Returns what an entry is: a link's target, a file's content; a pipe or device is never opened.
QByteArray describe(const QFileInfo& info)
{
    // The link test comes first because isDir and isFile follow links: a link to a file would
    // otherwise show as that file's content, and its replacement by a plain file with the same
    // bytes would go unseen.
    if (info.isSymLink())
        return "(link to " + QFile::encodeName(info.symLinkTarget()) + ')';
    if (info.isDir())
        return "(directory)";
    if (!info.isFile())
        return "(special)";
    // A file that cannot be read shows as "?" instead of stopping the snapshot.
    return readFile(info.filePath()).value_or("?");
}

// Returns every entry below dir with its content, so that any change to them shows.
std::map<QString, QByteArray> snapshot(const QString& dir)
{
    std::map<QString, QByteArray> entries;
    // Hidden brings in names that begin with a dot, such as a temporary file left beside the
    // target. System brings in pipes, sockets, devices and dangling links. Links to folders are
    // listed but not entered, so a loop of links cannot trap the walk.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries[path] = describe(it.fileInfo());
    }
    return entries;
}

// The ways a write is made to fail, one for each group of rows. The last three need a mounted disk
// of their own and so root; the others are set up inside the test's folder.
enum class Failure {
    TargetIsDirectory,
    MissingDirectory,
    EmptyName,
    RefusedName,
    ReadOnlyDisk,
    NewFileOnReadOnlyDisk,
    FullDisk
};

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs init before each
// row, so a row starts with a fresh folder and a known tally. The tests share no files; they
// compare what the writers leave on disk and in the tally with snapshots or with the expected
// bytes.
class FileWritesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void saveRemovesOnlyItsOwnOldLeftovers_data();
    void saveRemovesOnlyItsOwnOldLeftovers();

    void writeReplacesAnOldLongerFileWithTheBytes_data();
    void writeReplacesAnOldLongerFileWithTheBytes();
    void failedWriteLeavesEverythingAsItWas_data();
    void failedWriteLeavesEverythingAsItWas();
    void specialTargetIsRefusedOrWrittenThroughTheLink_data();
    void specialTargetIsRefusedOrWrittenThroughTheLink();
    void longestNamesAreSavedAgainAndAgain_data();
    void longestNamesAreSavedAgainAndAgain();
    void modeAndOwnerAreKept_data();
    void modeAndOwnerAreKept();
    void newFileGetsTheModeTheUmaskGives();
    void writeProtectedFileIsLeftToItsOwner();
    void otherHardLinkGetsTheNewContent();
    void saveWaitsForAnotherWritersLockAndIsRefused_data();
    void saveWaitsForAnotherWritersLockAndIsRefused();
    void pathOfAnyBytesIsSavedAndLoadedAsItsBytes_data();
    void pathOfAnyBytesIsSavedAndLoadedAsItsBytes();

private:
    // Optional so that init can build a new folder in it for each row.
    std::optional<QTemporaryDir> m_dir;
    // The folders of the rows before, kept to the end: a save sweeps a folder once a run, and a new
    // folder could take a removed one's number.
    std::list<QTemporaryDir> m_earlierDirs;
};

namespace {

// What a row of the leftovers puts beside the saved file.
enum class Leftover { File, FileWithSecondName, OtherUsersFile, Link, Folder, FileInSubfolder };

} // namespace

void FileWritesTest::init()
{
    // The move must come before emplace, which destroys the old object and would remove its folder
    // with it. The moved object keeps its folder on disk.
    if (m_dir)
        m_earlierDirs.push_back(std::move(*m_dir));
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    // The tests compare saved bytes and the tally afterwards with these same counts.
    setTally(distinctCounts());
}

void FileWritesTest::writeReplacesAnOldLongerFileWithTheBytes_data()
{
    QTest::addColumn<int>("file");
    // A row carries only the index of its writer, so the same test body runs for every entry of
    // writtenFiles.
    for (int i = 0; i < int(writtenFiles.size()); ++i)
        QTest::newRow(writtenFiles[i].name) << i;
}

void FileWritesTest::writeReplacesAnOldLongerFileWithTheBytes()
{
    QFETCH(int, file);
    const WrittenFile& written = writtenFiles[file];
    // Neither a name nor an extension marks the file: it is used as given.
    const QString path = m_dir->filePath(u"counts.old"_s);
    // If the bytes were written over the old ones without cutting the rest off, a tail of x would
    // remain and the comparison below would fail.
    QVERIFY(writeFile(path, QByteArray(20000, 'x')));
    const std::optional<QByteArray> expected = written.bytes(distinctCounts());
    QVERIFY(expected);

    // A write returns an error or nothing, so an empty result means success. The first write
    // replaces foreign content, the second the writer's own output.
    QVERIFY(!written.write(nativeName(path)));
    const auto first = snapshot(m_dir->path());
    QVERIFY(!written.write(nativeName(path)));

    const auto second = snapshot(m_dir->path());
    // The map holds a single entry, so this also fails if a temporary file stays behind beside the
    // target.
    QCOMPARE(first, (std::map<QString, QByteArray>{{path, *expected}}));
    QCOMPARE(second, first);
    // Writing only reads the tally: neither its counts nor its current category may change.
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

void FileWritesTest::failedWriteLeavesEverythingAsItWas_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason");

    // Each failure is listed with the reason the caller must get. Some come from the system as an
    // errno value, others from the program's own check that the target is a file.
    const std::tuple<const char*, Failure, QString> failures[]{
        {"the path names a directory", Failure::TargetIsDirectory, FileFault::notAFile.toString()},
        {"missing directory", Failure::MissingDirectory, systemErrorReason(ENOENT)},
        {"empty name, the path ends in the separator", Failure::EmptyName, FileFault::notAFile.toString()},
        {"a name the file system refuses", Failure::RefusedName, systemErrorReason(ENAMETOOLONG)},
        {"read-only disk", Failure::ReadOnlyDisk, systemErrorReason(EROFS)},
        {"new file on a read-only disk", Failure::NewFileOnReadOnlyDisk, systemErrorReason(EROFS)},
        {"full disk", Failure::FullDisk, systemErrorReason(ENOSPC)},
    };
    // Every writer meets every failure, so a new entry in writtenFiles gets all seven rows without
    // further work.
    for (int i = 0; i < int(writtenFiles.size()); ++i) {
        for (const auto& [name, failure, reason] : failures)
            QTest::addRow("%s, %s", writtenFiles[i].name, name) << i << failure << reason;
    }
}

void FileWritesTest::failedWriteLeavesEverythingAsItWas()
{
    QFETCH(int, file);
    QFETCH(Failure, failure);
    QFETCH(QString, reason);
    const QString dir = m_dir->path();
    const QByteArray oldBytes = "the old file\r\n";
    QVERIFY(writeFile(m_dir->filePath(u"old"_s), oldBytes));
    QString path = m_dir->filePath(u"old"_s);
    // Declared outside the switch so that the disk is still there for the write and for the
    // snapshots before and after it.
    std::optional<TinyDisk> disk;
    switch (failure) {
    case Failure::TargetIsDirectory:
        path = m_dir->filePath(u"directory"_s);
        QVERIFY(QDir(dir).mkdir(u"directory"_s));
        // The file inside shows that the folder is neither emptied nor replaced.
        QVERIFY(writeFile(m_dir->filePath(u"directory/inside"_s), oldBytes));
        break;
    case Failure::MissingDirectory:
        path = m_dir->filePath(u"missing/old"_s);
        break;
    case Failure::EmptyName:
        // The path is the folder with a separator and no name after it. It is expected to fail for
        // the same reason as a path that names a folder outright.
        path = dir + u'/';
        break;
    case Failure::RefusedName:
        // 300 bytes is past the 255 that common Linux file systems allow for one name.
        path = m_dir->filePath(QString(300, u'n'));
        break;
    case Failure::ReadOnlyDisk:
    case Failure::NewFileOnReadOnlyDisk:
    case Failure::FullDisk:
        // Root writes past any permission, so only a disk that takes nothing stops it.
        if (::geteuid() != 0)
            QSKIP(
                "mounting a tiny file system needs root, and without it nothing fills up or stays read-only");
        disk.emplace(dir);
        if (!disk->isMounted())
            QSKIP(qPrintable(u"cannot mount a tiny file system: "_s + disk->failure()));
        // The mounted disk covers the folder and hides the file written above, so the old file is
        // written again, this time on the disk. This has to come before the disk is made read-only
        // or filled.
        QVERIFY(writeFile(path, oldBytes));
        if (failure == Failure::NewFileOnReadOnlyDisk)
            path = m_dir->filePath(u"new"_s);
        if (failure != Failure::FullDisk) {
            QVERIFY(disk->makeReadOnly());
        } else {
            // The filling must have stopped because no space was left; any other error would mean
            // the write below fails for another cause, or not at all.
            QCOMPARE(disk->fill(), ENOSPC);
        }
        break;
    }
    // Taken once the setup is complete, so that any difference later is the work of the failed
    // write.
    const auto before = snapshot(dir);

    const std::optional<FileError> error = writtenFiles[file].write(nativeName(path));

    QVERIFY(error);
    // The error names the path just as it was given, with the trailing separator of the empty name
    // too.
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, reason);
    // Covers the target, its neighbours and new entries alike: a failed write may not leave even a
    // temporary file.
    QCOMPARE(snapshot(dir), before);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

// In each row either reason or written is set, not both: the save is refused and nothing changes,
// or it goes through and one file changes.
void FileWritesTest::specialTargetIsRefusedOrWrittenThroughTheLink_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // empty where the save goes through
    QTest::addColumn<QString>("written"); // the file, below the folder, that then holds the bytes

    const QString notAFile = FileFault::notAFile.toString();
    // Writing a pipe would wait for a reader; a regular file in its place would cut off whoever uses it.
    QTest::newRow("FIFO") << u"fifo"_s << notAFile << QString();
    QTest::newRow("character device") << u"device"_s << notAFile << QString();
    QTest::newRow("socket") << u"socket"_s << notAFile << QString();
    // The system gives up on a circle of links with ELOOP, and that reason is passed on as it is.
    QTest::newRow("symlink loop") << u"loop"_s << systemErrorReason(ELOOP) << QString();
    QTest::newRow("dangling symlink into a missing folder")
        << u"into missing"_s << systemErrorReason(ENOENT) << QString();
    // The link stays a link, and the file it names gets the bytes.
    QTest::newRow("symlink to a file") << u"to file"_s << QString() << u"sub/real"_s;
    QTest::newRow("chain of relative symlinks") << u"chain"_s << QString() << u"sub/real"_s;
    QTest::newRow("dangling symlink into a folder") << u"to new"_s << QString() << u"sub/new"_s;
}

void FileWritesTest::specialTargetIsRefusedOrWrittenThroughTheLink()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, written);
    const QDir dir(m_dir->path());
    const QString path = dir.filePath(u"target"_s);
    // The calls to the system below take the name as bytes, in the encoding Qt uses for file
    // names.
    const QByteArray target = QFile::encodeName(path);
    QVERIFY(dir.mkdir(u"sub"_s));
    QVERIFY(writeFile(dir.filePath(u"sub/real"_s), "the old file\r\n"));
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(target.constData(), 0644), 0);
    } else if (kind == u"device"_s) {
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        QCOMPARE(::mknod(target.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else if (kind == u"socket"_s) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less leaves room for the closing zero, which the zeroed address supplies.
        // sun_path is short, so a long temporary folder fails here and is not copied past its end.
        QVERIFY(size_t(target.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, target.constData(), size_t(target.size()));
        // bind is what creates the entry in the folder, and the entry stays after the descriptor
        // is closed.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == u"loop"_s) {
        // target points to other and other back to target. QFile::link stores a relative name as
        // given, and it is then read from the link's own folder.
        QVERIFY(QFile::link(u"other"_s, path) && QFile::link(u"target"_s, dir.filePath(u"other"_s)));
    } else if (kind == u"into missing"_s) {
        QVERIFY(QFile::link(u"missing/new"_s, path));
    } else if (kind == u"to file"_s) {
        QVERIFY(QFile::link(dir.filePath(u"sub/real"_s), path));
    } else if (kind == u"chain"_s) {
        // Each relative link is read from its own folder: target -> sub/hop -> real.
        QVERIFY(QFile::link(u"sub/hop"_s, path) && QFile::link(u"real"_s, dir.filePath(u"sub/hop"_s)));
    } else if (kind == u"to new"_s) {
        // The folder sub exists but the file new does not, so the save has to create it there and
        // leave the link alone.
        QVERIFY(QFile::link(u"sub/new"_s, path));
    }
    // What the folder should hold afterwards: the present state with one entry changed. For "to
    // file" and "chain" that replaces the content of sub/real, for "to new" it adds sub/new, and
    // for a refusal nothing differs.
    auto expected = snapshot(dir.path());
    if (!written.isEmpty())
        expected[dir.filePath(written)] = *stateFileBytes(distinctCounts());

    const std::optional<FileError> error = writeStateFile(nativeName(path));

    if (reason.isEmpty()) {
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    } else {
        QVERIFY(error);
        QCOMPARE(error->path, path);
        QCOMPARE(error->reason, reason);
    }
    QCOMPARE(snapshot(dir.path()), expected);
    struct stat st;
    // lstat looks at the entry itself where stat would follow a link. Whether refused or written
    // through, the target must not have become a regular file.
    QCOMPARE(::lstat(target.constData(), &st), 0);
    QVERIFY(!S_ISREG(st.st_mode));
}

void FileWritesTest::longestNamesAreSavedAgainAndAgain_data()
{
    QTest::addColumn<QString>("name");
    // The temporary name beside it is of its own fixed length, whatever the target's.
    QTest::newRow("250 bytes") << QString(250, u'n');
    // The limit counts bytes, not characters: each of these takes three bytes in UTF-8, and 85
    // times 3 is 255.
    QTest::newRow("255 bytes, 85 Japanese characters") << QString(85, u'あ');
}

void FileWritesTest::longestNamesAreSavedAgainAndAgain()
{
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    for (int save = 0; save < 3; ++save) {
        // The table alternates between empty, distinct and empty again, so each save has to change
        // the file and one that did nothing would show. The second and third also replace a file
        // that the save itself made.
        Module1::tally().replaceCounts(save % 2 ? distinctCounts() : CountTable{});
        const std::optional<FileError> error = writeStateFile(nativeName(path));
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
        QCOMPARE(snapshot(m_dir->path()),
                 (std::map<QString, QByteArray>{{path, *stateFileBytes(Module1::tally().counts())}}));
    }
}

void FileWritesTest::modeAndOwnerAreKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::newRow("0444, write-protected") << 0444 << false;
    QTest::newRow("0600, private") << 0600 << false;
    QTest::newRow("0640, for the group") << 0640 << false;
    QTest::newRow("0444 of another user, saved by root") << 0444 << true;
    QTest::newRow("0640 of another user, saved by root") << 0640 << true;
}

void FileWritesTest::modeAndOwnerAreKept()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    // 0200 is the owner's write bit: 0444 has it not and is skipped for ordinary users, 0600 and
    // 0640 have it and run for everyone.
    if (!(mode & 0200) && ::geteuid() != 0)
        QSKIP("only root replaces a write-protected file; anyone else is refused it");
    const QString path = m_dir->filePath(u"tally"_s);
    const QByteArray file = QFile::encodeName(path);
    QVERIFY(writeFile(path, "the old file\r\n"));
    struct stat old;
    // Taken before any chown, to give the expected owner and group of the rows that keep the
    // file's own.
    QCOMPARE(::stat(file.constData(), &old), 0);
    if (otherOwner)
        QCOMPARE(::chown(file.constData(), 4321, 4322), 0);
    QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    // A umask that would take bits away: kept all the same.
    const mode_t umask = ::umask(077);

    const std::optional<FileError> error = writeStateFile(nativeName(path));
    ::umask(umask);

    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(readFile(path), stateFileBytes(distinctCounts()));
    struct stat now;
    QCOMPARE(::stat(file.constData(), &now), 0);
    // The mask 07777 drops the file type, which st_mode carries beside the permissions.
    QCOMPARE(now.st_mode & 07777, mode_t(mode));
    QCOMPARE(now.st_uid, otherOwner ? uid_t(4321) : old.st_uid);
    QCOMPARE(now.st_gid, otherOwner ? gid_t(4322) : old.st_gid);
}

void FileWritesTest::newFileGetsTheModeTheUmaskGives()
{
    const QString path = m_dir->filePath(u"tally"_s);
    // A new file is asked for with 0666, and 027 takes away the group's write bit and all bits of
    // others, which leaves 0640.
    const mode_t umask = ::umask(027);
    const std::optional<FileError> error = writeStateFile(nativeName(path));
    ::umask(umask);

    QVERIFY(!error);
    struct stat now;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &now), 0);
    QCOMPARE(now.st_mode & 07777, mode_t(0640));
}

void FileWritesTest::writeProtectedFileIsLeftToItsOwner()
{
    // As a user who is not root: root would write the file itself, so it may replace it too.
    constexpr uid_t nobody = 65534;
    // Remembered now, because after seteuid the effective user is no longer root and asking again
    // would leave the test without its way back.
    const bool asRoot = ::geteuid() == 0;
    const QString path = m_dir->filePath(u"tally"_s);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray old = "the old file\r\n";
    QVERIFY(writeFile(path, old));
    QCOMPARE(::chmod(file.constData(), 0444), 0);
    if (asRoot) {
        // The folder is opened to everyone so that the refusal can come only from the file's own
        // mode. This and the chown need root and must come before the switch of user.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
        QCOMPARE(::chown(file.constData(), nobody, nobody), 0);
        QCOMPARE(::seteuid(nobody), 0);
    }
    const std::optional<FileError> error = writeStateFile(nativeName(path));
    // The real user is still root, which allows the switch back. It comes before the checks, since
    // a failed one returns at once and later tests would run as the wrong user.
    if (asRoot)
        QCOMPARE(::seteuid(0), 0);

    QVERIFY(error);
    QCOMPARE(error->reason, systemErrorReason(EACCES));
    QCOMPARE(snapshot(m_dir->path()), (std::map<QString, QByteArray>{{path, old}}));
}

void FileWritesTest::saveWaitsForAnotherWritersLockAndIsRefused_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced") << false;
    // A second name makes the writer write over the file itself.
    QTest::newRow("written in place") << true;
}

void FileWritesTest::saveWaitsForAnotherWritersLockAndIsRefused()
{
    QFETCH(bool, inPlace);
    const QByteArray path = QFile::encodeName(m_dir->filePath(u"tally"_s));
    const QByteArray old = "another run's table\r\n";
    QVERIFY(writeNativeFile(path, old));
    QStringList entries{u"tally"_s};
    if (inPlace) {
        QCOMPARE(::link(path.constData(), QFile::encodeName(m_dir->filePath(u"other"_s)).constData()), 0);
        // The entries are compared in order, and other sorts before tally.
        entries.prepend(u"other"_s);
    }
    // Another run's writer, in the middle of its write: it holds the file's lock.
    const int other = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    // Closing the descriptor drops the lock, also when a check below returns early.
    const auto closeOther = qScopeGuard([other] { ::close(other); });
    // The zeroed fields matter: a length of 0 reaches to the end of the file however long it
    // grows, and this kind of lock demands a process number of 0.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An ordinary record lock belongs to the process and would not stop a save made by this same
    // process. A lock of the open file description does, so the test can play the other run by
    // itself.
    QCOMPARE(::fcntl(other, F_OFD_SETLK, &lock), 0);

    // The lock is held throughout the call, so the save can end only by giving up.
    const std::optional<FileError> error = writeStateFile(path);

    QVERIFY(error);
    QCOMPARE(error->path, QFile::decodeName(path));
    QCOMPARE(error->reason, FileFault::earlierWriteRunning.toString());
    QCOMPARE(readNativeFile(path), old);
    // A refused save leaves no temporary file, and the second name, where there is one, stays.
    QCOMPARE(directoryEntries(m_dir->path()), entries);
}

void FileWritesTest::otherHardLinkGetsTheNewContent()
{
    // Both names are one file: a new file in the place of one name would leave the other with the
    // old bytes, so the file itself is written over.
    const QString path = m_dir->filePath(u"tally"_s);
    const QString other = m_dir->filePath(u"other name"_s);
    // Longer than the new bytes, so that what is left of it past them shows.
    const QByteArray old(20000, 'x');
    QVERIFY(writeFile(path, old));
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    QVERIFY(!writeStateFile(nativeName(path)));

    const QByteArray saved = *stateFileBytes(distinctCounts());
    QCOMPARE(snapshot(m_dir->path()), (std::map<QString, QByteArray>{{path, saved}, {other, saved}}));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(other).constData(), &after), 0);
    // The same inode as before and still two names: the file was written over, not replaced by two
    // equal copies.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(2));
}

void FileWritesTest::pathOfAnyBytesIsSavedAndLoadedAsItsBytes_data()
{
    QTest::addColumn<QByteArray>("folder"); // a folder in the test's own, or none
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("linkTarget"); // what name links to in its folder, or none
    // The byte 0xff occurs nowhere in UTF-8, so decoding loses it and encoding the text again
    // gives other bytes.
    QTest::newRow("a file name that is no UTF-8") << QByteArray() << "tally\xff"_ba << QByteArray();
    QTest::newRow("a folder name that is no UTF-8") << "dir\xfe"_ba
                                                    << "tally"_ba << QByteArray();
    QTest::newRow("both") << "dir\xfe"_ba
                          << "tally\xff"_ba << QByteArray();
    QTest::newRow("a Shift_JIS name") << QByteArray() << "\x83\x4a\x81\x5b\x83\x68.rmk"_ba << QByteArray();
    QTest::newRow("a link of such a name to a file of such a name") << "dir\xfe"_ba
                                                                    << "link\xff"_ba
                                                                    << "target\xfe"_ba;
}

void FileWritesTest::pathOfAnyBytesIsSavedAndLoadedAsItsBytes()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, linkTarget);
    // What a name becomes when its bytes are shown as text and encoded again: its twin of U+FFFD.
    const auto twin = [](const QByteArray& bytes) { return QFile::encodeName(QFile::decodeName(bytes)); };
    const QByteArray top = QFile::encodeName(m_dir->path());
    // Removed by its bytes, because the folder holds names that text cannot carry. The guard runs
    // also when a check fails.
    const auto removeAll = qScopeGuard([&] { QVERIFY(removeNativeTree(top)); });
    const QByteArray directory = folder.isEmpty() ? top : top + '/' + folder;
    const QByteArray path = directory + '/' + name;
    // The file that really gets the bytes: the path itself, or what the link in that folder names.
    const QByteArray written = linkTarget.isEmpty() ? path : directory + '/' + linkTarget;
    // The twins hold another state file, which a path decoded on its way would write or load.
    QList<QByteArray> twins{(folder.isEmpty() ? top : top + '/' + twin(folder)) + '/' + twin(name)};
    // This twin lies in the real folder, so it catches a link's target that is decoded after being
    // read, even if the path was handled as bytes.
    if (!linkTarget.isEmpty())
        twins.append(directory + '/' + twin(linkTarget));
    CountTable sevens;
    sevens.fill(7);
    const QByteArray other = *stateFileBytes(sevens);
    for (const QByteArray& dir : {directory, twin(directory)}) {
        // Without a folder of its own, both entries of the loop are the top folder, which exists
        // already.
        if (dir != top)
            QVERIFY(::mkdir(dir.constData(), 0755) == 0 || errno == EEXIST);
    }
    for (const QByteArray& twinPath : twins) {
        // A twin equal to the real path would make the test prove nothing.
        QVERIFY(twinPath != path && twinPath != written);
        QVERIFY(writeNativeFile(twinPath, other));
    }
    if (!linkTarget.isEmpty())
        QCOMPARE(::symlink(linkTarget.constData(), path.constData()), 0);

    QVERIFY(!writeStateFile(path));
    QCOMPARE(readNativeFile(written), stateFileBytes(distinctCounts()));
    for (const QByteArray& twinPath : twins)
        QCOMPARE(readNativeFile(twinPath), other);
    struct stat status;
    QCOMPARE(::lstat(path.constData(), &status), 0);
    QCOMPARE(S_ISLNK(status.st_mode), !linkTarget.isEmpty());

    // The tally is emptied first, so the distinct counts below can only have come from the file.
    // Had a twin been loaded, it would hold sevens.
    setTally(CountTable{});
    QCOMPARE(readStateFile(path), std::nullopt);
    QCOMPARE(Module1::tally().counts(), distinctCounts());

    // A failure names the path as the program shows it, its bytes that are no UTF-8 as U+FFFD.
    QCOMPARE(::unlink(written.constData()), 0);
    const std::optional<FileError> error = readStateFile(path);
    QVERIFY(error);
    QCOMPARE(error->path, QFile::decodeName(path));
    QCOMPARE(error->reason, systemErrorReason(ENOENT));
    // A failed load leaves the counts loaded before in place.
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void FileWritesTest::saveRemovesOnlyItsOwnOldLeftovers_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<int>("minutesOld");
    QTest::addColumn<bool>("removed");
    // The pattern the writer's names follow here: a leading dot, the program's name, six letters
    // or digits and the ending. The rows at the end each break one part of it.
    const QByteArray own = ".quilmet-Ab3xY9.tmp";
    // What a save killed between its link and its rename left.
    QTest::newRow("writer's file, an hour old") << own << Leftover::File << 60 << true;
    QTest::newRow("writer's file, a day old") << own << Leftover::File << 24 * 60 << true;
    // A save of another run may be writing it now.
    QTest::newRow("writer's file, a minute old") << own << Leftover::File << 1 << false;
    QTest::newRow("another user's") << own << Leftover::OtherUsersFile << 60 << false;
    QTest::newRow("with a second name") << own << Leftover::FileWithSecondName << 60 << false;
    QTest::newRow("a link") << own << Leftover::Link << 60 << false;
    QTest::newRow("a folder") << own << Leftover::Folder << 60 << false;
    QTest::newRow("in a folder below") << own << Leftover::FileInSubfolder << 60 << false;
    // Names like the writer's, none of them its.
    QTest::newRow("one letter short") << ".quilmet-Ab3xY.tmp"_ba << Leftover::File << 60 << false;
    QTest::newRow("a letter the writer never uses")
        << ".quilmet-Ab3x-9.tmp"_ba << Leftover::File << 60 << false;
    QTest::newRow("another ending") << ".quilmet-Ab3xY9.tmp~"_ba << Leftover::File << 60 << false;
    QTest::newRow("not hidden") << "quilmet-Ab3xY9.tmp"_ba << Leftover::File << 60 << false;
}

void FileWritesTest::saveRemovesOnlyItsOwnOldLeftovers()
{
    QFETCH(QByteArray, name);
    QFETCH(Leftover, leftover);
    QFETCH(int, minutesOld);
    QFETCH(bool, removed);
    const QByteArray folder = QFile::encodeName(m_dir->path());
    // The link row points here, so a sweep that followed the link would touch this file. In the
    // other rows it is a bystander.
    const QByteArray elsewhere = folder + "/elsewhere";
    QVERIFY(writeNativeFile(elsewhere, "not the writer's"));
    QByteArray path = folder + '/' + name;
    switch (leftover) {
    case Leftover::File:
    case Leftover::FileWithSecondName:
    case Leftover::OtherUsersFile:
        QVERIFY(writeNativeFile(path, "a half-made file"));
        break;
    case Leftover::Link:
        QCOMPARE(::symlink(elsewhere.constData(), path.constData()), 0);
        break;
    case Leftover::Folder:
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
        break;
    case Leftover::FileInSubfolder:
        QCOMPARE(::mkdir((folder + "/below").constData(), 0700), 0);
        // From here on path is the file in the folder below, which the ageing and the final check
        // then use.
        path = folder + "/below/" + name;
        QVERIFY(writeNativeFile(path, "a half-made file"));
        break;
    }
    if (leftover == Leftover::FileWithSecondName)
        QCOMPARE(::link(path.constData(), (folder + "/second").constData()), 0);
    if (leftover == Leftover::OtherUsersFile) {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    }
    // For 60 minutes this lies 3600 seconds before now, for a day 86400.
    const timespec then{::time(nullptr) - minutesOld * 60, 0};
    const timespec times[2] = {then, then};
    // Done last, since writing the file would set its time anew. Without following, the link
    // itself is aged and not the file it names.
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);

    QVERIFY(!writeStateFile(folder + "/tally"));
    // The sweep may still be running when the save returns, so the result is looked at only after
    // it has ended, with ten seconds as the limit.
    QVERIFY(waitForLeftoverSweeps(QDeadlineTimer(10000)));

    struct stat status;
    // lstat fails once the entry is gone. It does not follow a link, so the link row is judged by
    // the link itself.
    QCOMPARE(::lstat(path.constData(), &status) != 0, removed);
    QCOMPARE(readNativeFile(elsewhere), "not the writer's"_ba);
    QCOMPARE(readNativeFile(folder + "/tally"), stateFileBytes(distinctCounts()));
}

QTEST_APPLESS_MAIN(FileWritesTest)
#include "tst_filewrites.moc"
