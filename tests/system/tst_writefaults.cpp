// SPDX-License-Identifier: GPL-3.0-or-later
// Saves, exports and loads on storage that fails one kind of call: each failure reported, the old file
// whole, and what a system may do without failing gone past.
#include "countfiles/countfiles.h"
#include "dialogundertest.h"
#include "faultydisk.h"
#include "filetesting.h"
#include "system/endsignals.h"
#include "system/savefile.h"
#include "system/systemerror.h"
#include "watchdog.h"

#include <csignal>
#include <list>
#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Why this process can't mount faultfs, or nothing; decided before the application starts any
// thread, since a mount namespace is the calling thread's.
std::optional<QString> noFaultyDisk;

// Where a write in place meets its fault.
constexpr int faultFs = 0, fullTmpfs = 1, fileSizeLimit = 2;
// A limit to the size of the files this process writes, while it lives (as prlimit sets one).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::prlimit(0, RLIMIT_FSIZE, nullptr, &m_old);
        const struct rlimit limit = {bytes, m_old.rlim_max};
        m_set = ::prlimit(0, RLIMIT_FSIZE, &limit, nullptr) == 0;
    }
    ~FileSizeLimit() { ::prlimit(0, RLIMIT_FSIZE, &m_old, nullptr); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isSet() const { return m_set; }

private:
    struct rlimit m_old = {};
    bool m_set = false;
};

// What a write in place leaves of the file.
constexpr int oldFile = 0, newFile = 1, newBytesUnsynced = 2, unfinished = 3, oldPadded = 4;

// The size of a sector, the most that a drive writes whole or not at all.
constexpr qsizetype sectorSize = 512;

// One change of a file's bytes that a crash may or may not have left on the disk: the bytes written
// into one sector at an offset, or the file cut to a size.
struct Piece
{
    qsizetype offset = 0;
    QByteArray bytes;
    qsizetype cutTo = -1; // for a cut
};

// Returns the file as it stands once the pieces are applied to it, in their order.
QByteArray applied(QByteArray file, const QList<Piece>& pieces)
{
    for (const Piece& piece : pieces) {
        if (piece.cutTo >= 0) {
            file.resize(piece.cutTo, '\0');
            continue;
        }
        if (file.size() < piece.offset + piece.bytes.size())
            file.resize(piece.offset + piece.bytes.size(), '\0');
        file.replace(piece.offset, piece.bytes.size(), piece.bytes);
    }
    return file;
}

// Returns every state that a crash may leave of a file that stood as old, from the trace of the
// calls that faultfs took: what the syncs before the crash made durable, and any of the pieces
// written since the last of them, each sector of a write on its own.
QList<QByteArray> crashStates(const QByteArray& old, const QByteArray& trace)
{
    QList<QByteArray> states;
    QByteArray durable = old;
    QList<Piece> unsynced;
    const auto crashAnywhere = [&] {
        for (quint32 taken = 0; taken < (1u << unsynced.size()); ++taken) {
            QList<Piece> landed;
            for (qsizetype i = 0; i < unsynced.size(); ++i) {
                if (taken & (1u << i))
                    landed.append(unsynced[i]);
            }
            states.append(applied(durable, landed));
        }
    };
    for (const QByteArray& line : trace.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words[0] == "write") {
            const qsizetype offset = words[1].toLongLong();
            const QByteArray bytes = QByteArray::fromHex(words[2]);
            for (qsizetype from = 0; from < bytes.size();) {
                const qsizetype to =
                    std::min(bytes.size(), (offset + from) / sectorSize * sectorSize + sectorSize - offset);
                unsynced.append(Piece{offset + from, bytes.sliced(from, to - from)});
                from = to;
            }
        } else if (words[0] == "truncate") {
            unsynced.append(Piece{0, {}, qsizetype(words[1].toLongLong())});
        } else if (words[0] == "fsync") {
            crashAnywhere();
            durable = applied(durable, unsynced);
            unsynced.clear();
        }
    }
    crashAnywhere();
    return states;
}

} // namespace

class WriteFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void writerGetsPastTheFault_data();
    void writerGetsPastTheFault();
    void unsyncedFolderIsReportedWithTheNewFileInPlace();
    void writeInPlaceSaysWhenTheFileMayBeIncomplete_data();
    void writeInPlaceSaysWhenTheFileMayBeIncomplete();
    void noCrashInPlaceLeavesATableNeverSaved();
    void saveAnswersWhileTheFolderListingIsHeld();
    void sweepRemovesOnlyTheLeftoverItChecked();
    void fileSizeLimitFailsTheWrite_data();
    void fileSizeLimitFailsTheWrite();
    void loadGetsPastShortReads();
    void saveDialogReportsTheFailureAndStaysOpen_data();
    void saveDialogReportsTheFailureAndStaysOpen();
    void saveDialogTellsOfAnUnsyncedFolderAsASave();

private:
    // Mounts the backing folder on the mount point with the fault; returns why it can't.
    std::optional<QString> mountFaultyDisk(const QString& fault);
    // Mounts a small tmpfs that fills up on the mount point; returns why it can't.
    std::optional<QString> mountTinyDisk();
    // Returns whether faultfs noted that its fault struck.
    bool faultStruck() const
    {
        return !readFile(m_temp->filePath(u"log"_s)).value_or(QByteArray()).isEmpty();
    }

    std::optional<QTemporaryDir> m_temp;
    std::list<QTemporaryDir> m_earlierTemps;
    QString m_backing; // the folder where faultfs keeps what it stores: what is on the disk
    QString m_mount;   // the same folder as the program sees it, through faultfs
    std::optional<FaultyDisk> m_faultyDisk;
    std::optional<TinyDisk> m_tinyDisk;
};

void WriteFaultsTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void WriteFaultsTest::init()
{
    m_temp.emplace();
    QVERIFY(m_temp->isValid());
    QVERIFY(makeBackingAndMountPoint(m_temp->path(), m_backing, m_mount));
    setTally(distinctCounts());
}

void WriteFaultsTest::cleanup()
{
    // A volume left mounted would hold the folder: it goes even when the test failed.
    m_faultyDisk.reset();
    m_tinyDisk.reset();
    // Kept to the end: a save sweeps a folder once a run, and a new folder could take the number
    // of a removed one.
    m_earlierTemps.push_back(std::move(*m_temp));
    m_temp.reset();
}

std::optional<QString> WriteFaultsTest::mountFaultyDisk(const QString& fault)
{
    return testing::mountFaultyDisk(m_faultyDisk, noFaultyDisk, m_backing, m_mount, fault,
                                    m_temp->filePath(u"log"_s));
}

std::optional<QString> WriteFaultsTest::mountTinyDisk()
{
    if (::geteuid() != 0)
        return u"mounting the small tmpfs that fills up needs root"_s;
    m_tinyDisk.emplace(m_mount);
    if (!m_tinyDisk->isMounted())
        return u"root may not mount a tmpfs here: "_s + m_tinyDisk->failure();
    return std::nullopt;
}

void WriteFaultsTest::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    const std::pair<const char*, QString> faults[]{
        {"write-eio", systemErrorReason(EIO)},
        {"write-enospc", systemErrorReason(ENOSPC)},
        // Taken and reported as written, but not stored: the size the file system then reports shows it.
        {"lost-write", FileFault::notStored.toString()},
        {"fsync-eio", systemErrorReason(EIO)},
        // Where a network file system reports a write that failed on its way.
        {"close-eio", systemErrorReason(EIO)},
        {"rename-eio", systemErrorReason(EIO)},
    };
    for (int i = 0; i < int(writtenFiles.size()); ++i) {
        for (const auto& [fault, reason] : faults)
            QTest::addRow("%s, %s", writtenFiles[i].name, fault) << i << QString::fromLatin1(fault) << reason;
    }
}

void WriteFaultsTest::failedWriteKeepsTheOldFile()
{
    QFETCH(int, file);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QByteArray old = *stateFileBytes(CountTable{});
    QVERIFY(writeFile(m_backing + u"/tally"_s, old));
    const QStringList before = directoryEntries(m_backing);
    if (const std::optional<QString> why = mountFaultyDisk(fault))
        QSKIP(qPrintable(*why));

    const QString path = m_mount + u"/tally"_s;
    const std::optional<FileError> error = writtenFiles[file].write(nativeName(path));

    QVERIFY(faultStruck());
    QVERIFY(error);
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, reason);
    QCOMPARE(readFile(m_backing + u"/tally"_s), old);
    // No temporary file of the writer is left beside the old one.
    QCOMPARE(directoryEntries(m_backing), before);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

void WriteFaultsTest::writerGetsPastTheFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPlace"); // whether the old file itself was written over
    // Every write takes 64 bytes at most: the writer goes on with the rest.
    QTest::newRow("short writes") << u"short-write"_s << 0640 << false;
    // As vfat or a network share refuses it: a new file could not keep the old mode, so the old
    // file is written over in place and keeps its mode exactly, the umask notwithstanding.
    QTest::newRow("chmod refused") << u"chmod-eperm"_s << 0666 << true;
}

void WriteFaultsTest::writerGetsPastTheFault()
{
    QFETCH(QString, fault);
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    const QString stored = m_backing + u"/tally"_s;
    QVERIFY(writeFile(stored, "the old file\r\n"));
    QVERIFY(::chmod(QFile::encodeName(stored).constData(), mode_t(mode)) == 0);
    struct stat old;
    QVERIFY(::stat(QFile::encodeName(stored).constData(), &old) == 0);
    const mode_t umask = ::umask(022);
    if (const std::optional<QString> why = mountFaultyDisk(fault))
        QSKIP(qPrintable(*why));

    const std::optional<FileError> error = writeStateFile(nativeName(m_mount + u"/tally"_s));
    ::umask(umask);

    QVERIFY(faultStruck());
    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(readFile(stored), stateFileBytes(distinctCounts()));
    QCOMPARE(directoryEntries(m_backing), QStringList{u"tally"_s});
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(stored).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(mode));
    QCOMPARE(st.st_ino == old.st_ino, inPlace);
}

void WriteFaultsTest::unsyncedFolderIsReportedWithTheNewFileInPlace()
{
    QVERIFY(writeFile(m_backing + u"/tally"_s, "the old file\r\n"));
    if (const std::optional<QString> why = mountFaultyDisk(u"fsyncdir-eio"_s))
        QSKIP(qPrintable(*why));
    const QString path = m_mount + u"/tally"_s;

    const std::optional<FileError> error = writeStateFile(nativeName(path));

    QVERIFY(faultStruck());
    QVERIFY(error);
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, FileFault::maybeNotOnDisk.toString().arg(systemErrorReason(EIO)));
    // After the rename there is no going back: the new file is in place, whole.
    QCOMPARE(readFile(m_backing + u"/tally"_s), stateFileBytes(distinctCounts()));
    QCOMPARE(directoryEntries(m_backing), QStringList{u"tally"_s});
}

void WriteFaultsTest::writeInPlaceSaysWhenTheFileMayBeIncomplete_data()
{
    QTest::addColumn<int>("storage");
    QTest::addColumn<QString>("fault");  // the faultfs fault, on faultfs
    QTest::addColumn<QString>("reason"); // empty for a write that succeeds
    QTest::addColumn<int>("left");
    const QString incomplete = FileFault::mayBeIncomplete.toString();
    // The first write takes nothing: the old file is still all there.
    QTest::newRow("write fails") << faultFs << u"write-eio"_s << systemErrorReason(EIO) << oldFile;
    QTest::newRow("disk full at the first write")
        << faultFs << u"write-enospc"_s << systemErrorReason(ENOSPC) << oldFile;
    // Every write takes 64 bytes at most: the writer goes on with the rest.
    QTest::newRow("short writes") << faultFs << u"short-write"_s << QString() << newFile;
    // The file itself keeps its attributes: nothing is set.
    QTest::newRow("attribute refused") << faultFs << u"chmod-eperm"_s << QString() << newFile;
    // The bytes went over the old ones, and then something failed.
    // The NUL that stands for the first byte went over it, and its sync failed.
    QTest::newRow("fsync fails") << faultFs << u"fsync-eio"_s << incomplete.arg(systemErrorReason(EIO))
                                 << unfinished;
    QTest::newRow("close fails") << faultFs << u"close-eio"_s << incomplete.arg(systemErrorReason(EIO))
                                 << newBytesUnsynced;
    QTest::newRow("cut fails") << faultFs << u"truncate-eio"_s << incomplete.arg(systemErrorReason(EIO))
                               << unfinished;
    // Taken and reported as written, but not stored: the cut alone made it to the file, which the
    // read back shows.
    QTest::newRow("writes lost") << faultFs << u"lost-write"_s
                                 << incomplete.arg(FileFault::notStored.toString()) << oldPadded;
    // Some of the bytes went over the old ones before a write failed.
    QTest::newRow("file size limit midway")
        << fileSizeLimit << QString() << incomplete.arg(systemErrorReason(EFBIG)) << unfinished;
    QTest::newRow("disk full midway")
        << fullTmpfs << QString() << incomplete.arg(systemErrorReason(ENOSPC)) << unfinished;
}

void WriteFaultsTest::writeInPlaceSaysWhenTheFileMayBeIncomplete()
{
    QFETCH(int, storage);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, left);
    // Longer than the old file by pages, so that a disk full or a limit midway cuts it; a state file
    // all the same, whose loader reads nothing past its last value.
    const QByteArray written = *stateFileBytes(distinctCounts()) + QByteArray(12000, ' ');
    const QByteArray old = *stateFileBytes(CountTable{});
    QString disk = m_mount;
    QString stored = m_backing; // where the file is seen on the disk itself
    if (storage == fullTmpfs) {
        if (const std::optional<QString> why = mountTinyDisk())
            QSKIP(qPrintable(*why));
        stored = m_mount;
    } else if (storage == fileSizeLimit) {
        disk = m_backing;
    }
    // A second name makes the writer write over the file itself.
    QVERIFY(writeFile(stored + u"/tally"_s, old));
    QCOMPARE(::link(QFile::encodeName(stored + u"/tally"_s).constData(),
                    QFile::encodeName(stored + u"/other"_s).constData()),
             0);
    if (storage == faultFs) {
        if (const std::optional<QString> why = mountFaultyDisk(fault))
            QSKIP(qPrintable(*why));
    } else if (storage == fullTmpfs) {
        QCOMPARE(m_tinyDisk->fill(), ENOSPC);
    }
    const QStringList before = directoryEntries(stored);
    const QString path = disk + u"/tally"_s;

    std::optional<FileError> error;
    {
        // A limit between the old file's size and the new one's.
        std::optional<FileSizeLimit> limit;
        if (storage == fileSizeLimit)
            QVERIFY(limit.emplace(4096).isSet());
        error = saveFile(nativeName(path), written);
    }

    // The file written over keeps its attributes as they are: the writer sets none.
    if (storage == faultFs)
        QCOMPARE(faultStruck(), fault != u"chmod-eperm"_s);
    QCOMPARE(error.has_value(), !reason.isEmpty());
    if (error) {
        QCOMPARE(error->path, path);
        QCOMPARE(error->reason, reason);
        QVERIFY(!error->fileReplaced);
    }
    // Never a file of the writer's beside it: the file itself was written, under both its names.
    QCOMPARE(directoryEntries(stored), before);
    const std::optional<QByteArray> now = readFile(stored + u"/tally"_s);
    QCOMPARE(readFile(stored + u"/other"_s), now);
    if (left == oldFile)
        QCOMPARE(now, old);
    if (left == newFile || left == newBytesUnsynced)
        QCOMPARE(now, written);
    if (left == oldPadded)
        QCOMPARE(now, old + QByteArray(written.size() - old.size(), '\0'));
    // A file cut off midway is never taken for a whole one, and the load says what it is.
    if (left == unfinished) {
        setTally(CountTable{});
        const std::optional<FileError> loadError = readStateFile(nativeName(stored + u"/tally"_s));
        QVERIFY(loadError);
        QCOMPARE(loadError->reason, FileFault::unfinishedSave.toString());
        QCOMPARE(loadError->line, 0);
        QCOMPARE(Module1::tally().counts(), CountTable{});
    }
}

void WriteFaultsTest::noCrashInPlaceLeavesATableNeverSaved()
{
    // Two tables of one length over more than one sector, which differ in every value.
    CountTable oldCounts{};
    CountTable newCounts{};
    for (int i = 0; i < cellCount; ++i) {
        oldCounts[i] = std::int16_t(1000 + i);
        newCounts[i] = std::int16_t(2000 + i);
    }
    const QByteArray old = *stateFileBytes(oldCounts);
    const QByteArray written = *stateFileBytes(newCounts);
    QVERIFY(old.size() > sectorSize);
    // A second name makes the writer write over the file itself.
    QVERIFY(writeFile(m_backing + u"/tally"_s, old));
    QCOMPARE(::link(QFile::encodeName(m_backing + u"/tally"_s).constData(),
                    QFile::encodeName(m_backing + u"/other"_s).constData()),
             0);
    if (const std::optional<QString> why = mountFaultyDisk(u"trace"_s))
        QSKIP(qPrintable(*why));

    const std::optional<FileError> error = saveFile(nativeName(m_mount + u"/tally"_s), written);
    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(readFile(m_backing + u"/tally"_s), written);

    // Whichever sectors a crash left, the file loads as the old table, as the new one, or not at all.
    const QList<QByteArray> states = crashStates(old, *readFile(m_temp->filePath(u"log"_s)));
    QVERIFY(states.contains(written));
    for (const QByteArray& state : states) {
        const auto loaded = parseStateFile(state);
        if (const auto* counts = std::get_if<CountTable>(&loaded))
            QVERIFY2(*counts == oldCounts || *counts == newCounts, "a crash leaves a table never saved");
    }
}

void WriteFaultsTest::saveAnswersWhileTheFolderListingIsHeld()
{
    if (const std::optional<QString> why = mountFaultyDisk(u"readdir-hang"_s))
        QSKIP(qPrintable(*why));
    ::kill(pid_t(m_faultyDisk->serverPid()), SIGUSR1);
    const QString path = m_mount + u"/tally"_s;

    // The save is on the disk before anything lists the folder: its answer waits for no listing.
    std::optional<FileError> error;
    std::thread save([&] { error = writeStateFile(nativeName(path)); });
    Watchdog watchdog([this] { ::kill(pid_t(m_faultyDisk->serverPid()), SIGUSR2); });
    save.join();
    QVERIFY(!watchdog.stop());
    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(readFile(m_backing + u"/tally"_s), stateFileBytes(distinctCounts()));
    ::kill(pid_t(m_faultyDisk->serverPid()), SIGUSR2);
    QVERIFY(waitForLeftoverSweeps(QDeadlineTimer(10000)));
}

void WriteFaultsTest::sweepRemovesOnlyTheLeftoverItChecked()
{
    // A file that a killed save left an hour ago, which the sweep after the next save removes.
    const QString leftover = m_backing + u"/.quilmet-Ab3xY9.tmp"_s;
    QVERIFY(writeFile(leftover, "a half-made file"));
    const timespec then{::time(nullptr) - 3600, 0};
    const timespec times[2] = {then, then};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(leftover).constData(), times, 0), 0);
    if (const std::optional<QString> why = mountFaultyDisk(u"removal-hold-first"_s))
        QSKIP(qPrintable(*why));
    const pid_t server = pid_t(m_faultyDisk->serverPid());

    std::optional<FileError> error;
    std::jthread save([&] { error = writeStateFile(nativeName(m_mount + u"/tally"_s)); });
    // Whatever fails, the held call ends before the test does.
    const auto answer = qScopeGuard([server] { ::kill(server, SIGUSR2); });
    QTRY_VERIFY_WITH_TIMEOUT(faultStruck(), 10000);
    // While the drive holds the sweep's removal, a young file of the same name takes the old one's
    // place, as another run's save makes one.
    const QString young = m_backing + u"/young"_s;
    QVERIFY(writeFile(young, "another run's new file"));
    QCOMPARE(::rename(QFile::encodeName(young).constData(), QFile::encodeName(leftover).constData()), 0);
    ::kill(server, SIGUSR2);
    save.join();
    QVERIFY(waitForLeftoverSweeps(QDeadlineTimer(10000)));

    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(readFile(leftover), "another run's new file"_ba);
    QCOMPARE(directoryEntries(m_backing), (QStringList{u".quilmet-Ab3xY9.tmp"_s, u"tally"_s}));
}

void WriteFaultsTest::fileSizeLimitFailsTheWrite_data()
{
    QTest::addColumn<int>("file");
    for (int i = 0; i < int(writtenFiles.size()); ++i)
        QTest::newRow(writtenFiles[i].name) << i;
}

void WriteFaultsTest::fileSizeLimitFailsTheWrite()
{
    QFETCH(int, file);
    const QString path = m_backing + u"/tally"_s;
    const QByteArray old = "the old file\r\n";
    QVERIFY(writeFile(path, old));
    std::optional<FileSizeLimit> limit;
    QVERIFY(limit.emplace(100).isSet());

    // The process goes on, with the write's failure.
    const std::optional<FileError> error = writtenFiles[file].write(nativeName(path));
    limit.reset();

    QVERIFY(error);
    QCOMPARE(error->reason, systemErrorReason(EFBIG));
    QCOMPARE(readFile(path), old);
    QCOMPARE(directoryEntries(m_backing), QStringList{u"tally"_s});
}

void WriteFaultsTest::loadGetsPastShortReads()
{
    // Every read gives 64 bytes at most, as a network file system may: the load goes on to the end.
    QVERIFY(writeFile(m_backing + u"/tally"_s, *stateFileBytes(distinctCounts())));
    setTally(CountTable{});
    if (const std::optional<QString> why = mountFaultyDisk(u"short-read"_s))
        QSKIP(qPrintable(*why));

    const std::optional<FileError> error = readStateFile(nativeName(m_mount + u"/tally"_s));

    QVERIFY(faultStruck());
    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void WriteFaultsTest::saveDialogReportsTheFailureAndStaysOpen_data()
{
    QTest::addColumn<int>("storage");
    QTest::addColumn<QString>("reason");
    // A small tmpfs filled to the last byte.
    QTest::newRow("full disk") << fullTmpfs << systemErrorReason(ENOSPC);
    // The storage takes the bytes but can't write them back.
    QTest::newRow("fsync fails") << faultFs << systemErrorReason(EIO);
    // A limit smaller than the file: the program goes on and says so.
    QTest::newRow("file size limit") << fileSizeLimit << systemErrorReason(EFBIG);
}

void WriteFaultsTest::saveDialogReportsTheFailureAndStaysOpen()
{
    QFETCH(int, storage);
    QFETCH(QString, reason);
    const QString name = u"tally.txt"_s;
    // The old file holds another table, so that a new one that got through would show.
    const QByteArray old = *stateFileBytes(CountTable{});
    QString disk = m_mount;
    std::optional<FileSizeLimit> limit;
    if (storage == fullTmpfs) {
        if (const std::optional<QString> why = mountTinyDisk())
            QSKIP(qPrintable(*why));
        // Filling anything but the small volume would fill the real disk.
        const QStorageInfo volume(disk);
        QCOMPARE(volume.rootPath(), disk);
        QCOMPARE(volume.fileSystemType(), "tmpfs"_ba);
        QVERIFY(writeFile(disk + u'/' + name, old));
        QCOMPARE(m_tinyDisk->fill(), ENOSPC);
    } else if (storage == fileSizeLimit) {
        disk = m_backing;
        QVERIFY(writeFile(disk + u'/' + name, old));
        QVERIFY(limit.emplace(100).isSet());
    } else {
        QVERIFY(writeFile(m_backing + u'/' + name, old));
        if (const std::optional<QString> why = mountFaultyDisk(u"fsync-eio"_s))
            QSKIP(qPrintable(*why));
    }
    const QString path = disk + u'/' + name;
    const QStringList before = directoryEntries(disk);
    MessageBoxAnswerer answerer;

    DialogUnderTest dialog(FileDialogKind::Save, disk);
    QCOMPARE(dialog.listedDirectory(), disk);
    dialog.typeName(name);
    dialog.pressAction();

    limit.reset();
    QCOMPARE(answerer.take(), QList{exclamationBox(dialog.failureTitle(), dialog.failureText(path, reason))});
    QVERIFY(dialog.isOpen());
    QCOMPARE(readFile(path), old);
    QCOMPARE(directoryEntries(disk), before);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void WriteFaultsTest::saveDialogTellsOfAnUnsyncedFolderAsASave()
{
    const QString name = u"tally.txt"_s;
    QVERIFY(writeFile(m_backing + u'/' + name, *stateFileBytes(CountTable{})));
    if (const std::optional<QString> why = mountFaultyDisk(u"fsyncdir-eio"_s))
        QSKIP(qPrintable(*why));
    const QString path = m_mount + u'/' + name;
    MessageBoxAnswerer answerer;
    DialogUnderTest dialog(FileDialogKind::Save, m_mount);
    QSignalSpy pathUsed(dialog.window(), &FileDialog::filePathUsed);
    dialog.typeName(name);

    dialog.pressAction();

    QVERIFY(faultStruck());
    const QString reason = FileFault::maybeNotOnDisk.toString().arg(systemErrorReason(EIO));
    QCOMPARE(answerer.take(),
             QList{exclamationBox(u"あのね"_s, dialog.successMessage() + u'\n' + path + u'\n' + reason)});
    QCOMPARE(pathUsed.size(), 1);
    QCOMPARE(pathUsed.front().front().toString(), path);
    QVERIFY(!dialog.isOpen());
    QCOMPARE(readFile(m_backing + u'/' + name), stateFileBytes(distinctCounts()));
}

int main(int argc, char** argv)
{
    noFaultyDisk = enterPrivateMountNamespace();
    // As the program does: a write past the file size limit fails instead of ending the process.
    keepRunningPastFileSizeLimit();
    QApplication application(argc, argv);
    WriteFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writefaults.moc"
