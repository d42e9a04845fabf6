// SPDX-License-Identifier: GPL-3.0-or-later
// Saves, exports and loads on storage that fails one kind of call: each failure reported, the old file
// whole, and what a system may do without failing gone past.
#include "countfiles/countfiles.h"
#include "dialogundertest.h"
#include "faultydisk.h"
#include "filetesting.h"
#include "system/systemerror.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Why this process can't mount faultfs, or nothing; decided before the application starts any
// thread, since a mount namespace is the calling thread's.
std::optional<QString> noFaultyDisk;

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
    void loadGetsPastShortReads();
    void saveDialogReportsTheFailureAndStaysOpen_data();
    void saveDialogReportsTheFailureAndStaysOpen();
    void saveDialogTellsOfAnUnsyncedFolderAsASave();

private:
    // Mounts the backing folder on the mount point with the fault; returns why it can't.
    std::optional<QString> mountFaultyDisk(const QString& fault);
    // Returns whether faultfs noted that its fault struck.
    bool faultStruck() const
    {
        return !readFile(m_temp->filePath(u"log"_s)).value_or(QByteArray()).isEmpty();
    }

    std::optional<QTemporaryDir> m_temp;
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
    const QDir temp(QFileInfo(m_temp->path()).canonicalFilePath());
    QVERIFY(temp.mkdir(u"backing"_s) && temp.mkdir(u"mount"_s));
    m_backing = temp.filePath(u"backing"_s);
    m_mount = temp.filePath(u"mount"_s);
    setTally(distinctCounts());
}

void WriteFaultsTest::cleanup()
{
    // A volume left mounted would hold the folder: it goes even when the test failed.
    m_faultyDisk.reset();
    m_tinyDisk.reset();
    m_temp.reset();
}

std::optional<QString> WriteFaultsTest::mountFaultyDisk(const QString& fault)
{
    if (noFaultyDisk)
        return noFaultyDisk;
    m_faultyDisk.emplace(m_backing, m_mount, fault, m_temp->filePath(u"log"_s));
    if (!m_faultyDisk->isMounted())
        return m_faultyDisk->failure();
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
    // Every write takes 64 bytes at most: the writer goes on with the rest.
    QTest::newRow("short writes") << u"short-write"_s << 0640;
    // As vfat or a network share refuses it: a new file could not keep the old mode, so the old
    // file is written over in place and keeps its mode exactly, the umask notwithstanding.
    QTest::newRow("chmod refused") << u"chmod-eperm"_s << 0666;
}

void WriteFaultsTest::writerGetsPastTheFault()
{
    QFETCH(QString, fault);
    QFETCH(int, mode);
    const QString stored = m_backing + u"/tally"_s;
    QVERIFY(writeFile(stored, "the old file\r\n"));
    QVERIFY(::chmod(QFile::encodeName(stored).constData(), mode_t(mode)) == 0);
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
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("oldFileWhole");
    const QString incomplete = FileFault::mayBeIncomplete.toString();
    // The first write takes nothing: the old file is still all there.
    QTest::newRow("write fails") << u"write-eio"_s << systemErrorReason(EIO) << true;
    QTest::newRow("disk full at the first write") << u"write-enospc"_s << systemErrorReason(ENOSPC) << true;
    // The bytes went over the old ones, and then something failed.
    QTest::newRow("fsync fails") << u"fsync-eio"_s << incomplete.arg(systemErrorReason(EIO)) << false;
    QTest::newRow("close fails") << u"close-eio"_s << incomplete.arg(systemErrorReason(EIO)) << false;
}

void WriteFaultsTest::writeInPlaceSaysWhenTheFileMayBeIncomplete()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(bool, oldFileWhole);
    // A second name makes the writer write over the file itself.
    const QByteArray old(5000, 'x');
    QVERIFY(writeFile(m_backing + u"/tally"_s, old));
    QCOMPARE(::link(QFile::encodeName(m_backing + u"/tally"_s).constData(),
                    QFile::encodeName(m_backing + u"/other"_s).constData()),
             0);
    if (const std::optional<QString> why = mountFaultyDisk(fault))
        QSKIP(qPrintable(*why));
    const QString path = m_mount + u"/tally"_s;

    const std::optional<FileError> error = writeStateFile(nativeName(path));

    QVERIFY(faultStruck());
    QVERIFY(error);
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, reason);
    QVERIFY(!error->fileReplaced);
    if (oldFileWhole)
        QCOMPARE(readFile(m_backing + u"/other"_s), old);
    // Never a file of the writer's beside it: the file itself was written.
    QCOMPARE(directoryEntries(m_backing), (QStringList{u"other"_s, u"tally"_s}));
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
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("reason");
    // A small tmpfs filled to the last byte.
    QTest::newRow("full disk") << true << systemErrorReason(ENOSPC);
    // The storage takes the bytes but can't write them back.
    QTest::newRow("fsync fails") << false << systemErrorReason(EIO);
}

void WriteFaultsTest::saveDialogReportsTheFailureAndStaysOpen()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, reason);
    const QString name = u"tally.txt"_s;
    // The old file holds another table, so that a new one that got through would show.
    const QByteArray old = *stateFileBytes(CountTable{});
    QString disk = m_mount;
    if (fullDisk) {
        if (::geteuid() != 0)
            QSKIP("mounting the small tmpfs that fills up needs root");
        m_tinyDisk.emplace(m_mount);
        if (!m_tinyDisk->isMounted())
            QSKIP(qPrintable(u"root may not mount a tmpfs here: "_s + m_tinyDisk->failure()));
        // Filling anything but the small volume would fill the real disk.
        const QStorageInfo volume(disk);
        QCOMPARE(volume.rootPath(), disk);
        QCOMPARE(volume.fileSystemType(), "tmpfs"_ba);
        QVERIFY(writeFile(disk + u'/' + name, old));
        QCOMPARE(m_tinyDisk->fill(), ENOSPC);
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
    QApplication application(argc, argv);
    WriteFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writefaults.moc"
