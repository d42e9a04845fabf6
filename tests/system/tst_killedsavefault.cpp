// SPDX-License-Identifier: GPL-3.0-or-later
// A save killed at random moments: the state file is always one whole save, never part of one,
// and hardly ever is a file of the writer's left behind.
#include "countfiles/countfiles.h"
#include "faultydisk.h"
#include "generations.h"
#include "testfiles.h"

#include <chrono>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// An ext4 volume made in an image file and mounted on a folder through a loop device, while this
// lives: for a machine whose temporary folder is on another file system.
class Ext4Image
{
public:
    Ext4Image(const QString& image, const QString& mountPoint) : m_mountPoint(QFile::encodeName(mountPoint))
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 20)) {
            m_failure = file.errorString();
            return;
        }
        file.close();
        if ((m_failure = run(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, image})).isEmpty() &&
            (m_failure = run(u"mount"_s, {u"-o"_s, u"loop"_s, image, mountPoint})).isEmpty()) {
            m_mounted = true;
            // The saves' folder holds nothing but what they leave.
            QDir(mountPoint).rmdir(u"lost+found"_s);
        }
    }
    ~Ext4Image()
    {
        if (m_mounted)
            ::umount2(m_mountPoint.constData(), MNT_DETACH);
    }
    Ext4Image(const Ext4Image&) = delete;
    Ext4Image& operator=(const Ext4Image&) = delete;

    bool isMounted() const { return m_mounted; }
    QString failure() const { return m_failure; }

private:
    // Runs a program to its end; returns what it said when it failed, or nothing.
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000))
            return program + u": "_s + process.errorString();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return program + u": "_s + QString::fromLocal8Bit(process.readAll()).trimmed();
        return {};
    }

    QByteArray m_mountPoint;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace

class KilledSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileIsAlwaysOneWholeSave_data();
    void fileIsAlwaysOneWholeSave();

private:
    // Why faultfs can't be mounted here, or nothing.
    std::optional<QString> m_noFaultyDisk;
};

void KilledSaveTest::initTestCase()
{
    m_noFaultyDisk = enterPrivateMountNamespace();
}

namespace {

// The volume the saves go to.
enum class Volume { Disk, Tmpfs, Fuse };

} // namespace

void KilledSaveTest::fileIsAlwaysOneWholeSave_data()
{
    QTest::addColumn<Volume>("volume");
    QTest::addColumn<int>("mostLeft"); // kills that may leave a file of the writer's; -1: any
    // The new file is nameless until just before its rename: only a kill in the microseconds
    // between may leave it.
    QTest::newRow("ext4") << Volume::Disk << 2;
    QTest::newRow("tmpfs") << Volume::Tmpfs << 2;
    // A file system without O_TMPFILE, where every step is a call of its own to another process:
    // the new file has its name from the start.
    QTest::newRow("pass-through FUSE") << Volume::Fuse << -1;
}

void KilledSaveTest::fileIsAlwaysOneWholeSave()
{
    QFETCH(Volume, volume);
    QFETCH(int, mostLeft);
    constexpr int kills = 200;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir temp(root.path());
    std::optional<FaultyDisk> disk;
    std::optional<TinyDisk> tmpfs;
    std::optional<Ext4Image> ext4;
    if (volume == Volume::Disk) {
        const QByteArray type = QStorageInfo(temp.path()).fileSystemType();
        if (type != "ext4") {
            if (::geteuid() != 0)
                QSKIP(
                    qPrintable(u"the temporary folder is on %1, and only root may mount an ext4 image"_s.arg(
                        QString::fromLatin1(type))));
            QVERIFY(temp.mkdir(u"ext4"_s));
            ext4.emplace(temp.filePath(u"ext4.img"_s), temp.filePath(u"ext4"_s));
            if (!ext4->isMounted())
                QSKIP(qPrintable(u"the temporary folder is on %1, and no ext4 image can be mounted: %2"_s.arg(
                    QString::fromLatin1(type), ext4->failure())));
            temp.setPath(temp.filePath(u"ext4"_s));
            QCOMPARE(QStorageInfo(temp.path()).fileSystemType(), "ext4"_ba);
        }
    } else if (volume == Volume::Tmpfs) {
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        tmpfs.emplace(temp.path());
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(u"cannot mount a tmpfs: "_s + tmpfs->failure()));
        QCOMPARE(QStorageInfo(temp.path()).fileSystemType(), "tmpfs"_ba);
    } else {
        if (m_noFaultyDisk)
            QSKIP(qPrintable(*m_noFaultyDisk));
        QVERIFY(temp.mkdir(u"backing"_s) && temp.mkdir(u"mount"_s));
        disk.emplace(temp.filePath(u"backing"_s), temp.filePath(u"mount"_s), u"none"_s,
                     temp.filePath(u"log"_s));
        if (!disk->isMounted())
            QSKIP(qPrintable(disk->failure()));
        temp.setPath(temp.filePath(u"mount"_s));
    }
    const QString path = temp.filePath(u"state"_s);
    // The writer's temporary files: a hidden name of fixed length that says whose it is.
    const QRegularExpression temporaryName(u"^\\.quilmet-[A-Za-z0-9]{6}\\.tmp$"_s);
    // Seeded, so that a failure comes again on the next run.
    QRandomGenerator random(0x51ed);
    int saved = -1; // the generation the file holds; -1 before the first whole save
    int cutOff = 0; // kills that left a temporary file of the writer behind

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_PRELOAD"_s, QString::fromUtf8(SLOWSYNC));

    for (int kill = 0; kill < kills; ++kill) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QString::fromUtf8(SAVELOOP), {path, QString::number(saved + 1)});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QVERIFY2(child.waitForReadyRead(30000), child.readAllStandardError().constData());
        // Without the slow syncs the kills would fall among the writes, where a real disk
        // spends little of its time.
        if (kill == 0) {
            const std::optional<QByteArray> maps = readFile(u"/proc/%1/maps"_s.arg(child.processId()));
            QVERIFY(maps);
            QVERIFY2(maps->contains(QFile::encodeName(QString::fromUtf8(SLOWSYNC))),
                     "the child syncs at full speed");
        }
        // Each save takes two syncs, a tenth of a second: the kill falls in one of the first three.
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(300001)));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, child.readAllStandardError().constData());

        const QStringList names = directoryEntries(temp.path());
        for (const QString& name : names) {
            if (name == u"state"_s)
                continue;
            QVERIFY2(temporaryName.match(name).hasMatch(), qPrintable(name));
            QVERIFY(QFile::remove(temp.filePath(name)));
        }
        cutOff += names.size() > (names.contains(u"state"_s) ? 1 : 0);
        if (!names.contains(u"state"_s)) {
            // Once a save has been whole, the file is never gone again.
            QCOMPARE(saved, -1);
            continue;
        }

        const std::optional<QByteArray> bytes = readFile(path);
        QVERIFY(bytes);
        const std::optional<FileError> error = readStateFile(nativeName(path));
        QVERIFY2(!error, qPrintable(u"after kill %1, %2 bytes: line %3: %4"_s.arg(kill)
                                        .arg(bytes->size())
                                        .arg(error ? error->line : 0)
                                        .arg(error ? error->reason : QString())));
        const int generation = generationOf(Module1::tally().counts());
        // The file holds the save it held before, or a later one, and all of it to the last byte.
        QVERIFY2(generation >= saved, qPrintable(u"generation %1 after %2"_s.arg(generation).arg(saved)));
        QCOMPARE(*bytes, *stateFileBytes(generationCounts(generation)));
        saved = generation;
    }
    // Otherwise every kill fell before the first save was whole, and the file was never replaced.
    QVERIFY2(saved > 0, "no save was ever complete");
    qInfo("%d kills, %d of them with a temporary file left; the last whole save was generation %d", kills,
          cutOff, saved);
    if (mostLeft >= 0)
        QVERIFY2(cutOff <= mostLeft, qPrintable(u"%1 kills left a temporary file"_s.arg(cutOff)));
}

QTEST_GUILESS_MAIN(KilledSaveTest)
#include "tst_killedsavefault.moc"
