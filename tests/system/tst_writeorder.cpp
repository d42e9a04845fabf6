// SPDX-License-Identifier: GPL-3.0-or-later
// Writes of one file on a drive that holds one of them: the held write never lands over a later one,
// a later write waits for one still changing the file or is refused, and the end waits for them.
#include "countfiles/countfiles.h"
#include "dialogundertest.h"
#include "faultydisk.h"
#include "filetesting.h"
#include "generations.h"
#include "system/writeorder.h"
#include "watchdog.h"

#include <csignal>
#include <cstring>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Why this process can't mount faultfs, or nothing; decided before any thread starts, since a mount
// namespace is the calling thread's.
std::optional<QString> noFaultyDisk;

// A file operation that writes, made at its press as the dialogs make it.
struct Writing
{
    const char* name;
    FileWork (*operation)();
    std::optional<QByteArray> (*bytes)(const CountTable& counts);
};
constexpr Writing writings[]{
    {"state file", stateFileSave, stateFileBytes},
    {"CSV export", csvExport, csvExportBytes},
    {"HTML export", htmlExport, htmlExportBytes},
};

// The counts of the held write and of the one after it.
CountTable earlierCounts()
{
    CountTable counts{};
    counts[0] = 7;
    return counts;
}

// A write made now and run on a thread of its own, as the dialog runs it.
class HeldWrite
{
public:
    HeldWrite(FileWork work, const QString& path)
        : m_thread([this, work = std::move(work), path] { m_error = work(nativeName(path)).error; })
    {
    }
    ~HeldWrite()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::optional<FileError> end()
    {
        m_thread.join();
        return m_error;
    }

private:
    std::optional<FileError> m_error;
    std::thread m_thread;
};

} // namespace

class WriteOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void heldWriteNeverLandsOverALaterOne_data();
    void heldWriteNeverLandsOverALaterOne();
    void heldWriteOfAFileNeverLandsOverALaterOneByAnyPath_data();
    void heldWriteOfAFileNeverLandsOverALaterOneByAnyPath();
    void laterWriteWaitsForAHeldWriteInPlace_data();
    void laterWriteWaitsForAHeldWriteInPlace();
    void endWaitsForAHeldWrite();
    void saveDialogConfirmsWhatStaysInTheFile();

private:
    // Mounts faultfs with the first fsync held, writes the first table with the operation on a thread
    // and returns once its fsync is held; returns why it can't.
    std::optional<QString> holdFirstWrite(const Writing& writing, std::optional<HeldWrite>& write);
    void letTheDriveAnswer() { ::kill(pid_t(m_faultyDisk->serverPid()), SIGUSR2); }
    // Mounts faultfs with the fault; returns why it can't.
    std::optional<QString> mountFaultyDisk(const QString& fault);
    // Returns once faultfs noted that its fault struck; returns why it never did.
    std::optional<QString> waitForTheFault();

    std::optional<QTemporaryDir> m_temp;
    QString m_backing;
    QString m_mount;
    QString m_stored; // the file as it is on the disk
    QString m_path;   // the file as the program writes it
    std::optional<FaultyDisk> m_faultyDisk;
    QByteArray m_bindMount; // a second mount of the disk, while a row has one
};

void WriteOrderTest::init()
{
    m_temp.emplace();
    QVERIFY(m_temp->isValid());
    QVERIFY(makeBackingAndMountPoint(m_temp->path(), m_backing, m_mount));
    m_stored = m_backing + u"/tally"_s;
    m_path = m_mount + u"/tally"_s;
    QVERIFY(writeFile(m_stored, *stateFileBytes(CountTable{})));
}

void WriteOrderTest::cleanup()
{
    // Answers the held call, so that the thread that waits on it ends before the drive goes.
    if (m_faultyDisk)
        letTheDriveAnswer();
    if (!m_bindMount.isEmpty())
        ::umount2(std::exchange(m_bindMount, {}).constData(), MNT_DETACH);
    m_faultyDisk.reset();
    m_temp.reset();
}

std::optional<QString> WriteOrderTest::mountFaultyDisk(const QString& fault)
{
    return testing::mountFaultyDisk(m_faultyDisk, noFaultyDisk, m_backing, m_mount, fault,
                                    m_temp->filePath(u"log"_s));
}

std::optional<QString> WriteOrderTest::waitForTheFault()
{
    const QString log = m_temp->filePath(u"log"_s);
    QDeadlineTimer deadline(10000);
    while (readFile(log).value_or(QByteArray()).isEmpty() && !deadline.hasExpired())
        QTest::qWait(5);
    if (deadline.hasExpired())
        return u"the write never reached the call that the drive holds"_s;
    return std::nullopt;
}

std::optional<QString> WriteOrderTest::holdFirstWrite(const Writing& writing, std::optional<HeldWrite>& write)
{
    if (const std::optional<QString> why = mountFaultyDisk(u"fsync-hold-first"_s))
        return why;
    setTally(earlierCounts());
    write.emplace(writing.operation(), m_path);
    return waitForTheFault();
}

void WriteOrderTest::heldWriteNeverLandsOverALaterOne_data()
{
    QTest::addColumn<int>("writing");
    for (int i = 0; i < int(std::size(writings)); ++i)
        QTest::newRow(writings[i].name) << i;
}

void WriteOrderTest::heldWriteNeverLandsOverALaterOne()
{
    QFETCH(int, writing);
    const Writing& file = writings[writing];
    std::optional<HeldWrite> earlier;
    if (const std::optional<QString> why = holdFirstWrite(file, earlier))
        QSKIP(qPrintable(*why));

    // The drive holds the first write's new file; the next one gets through and is confirmed.
    setTally(distinctCounts());
    const std::optional<FileError> error = file.operation()(nativeName(m_path)).error;
    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    QCOMPARE(readFile(m_stored), file.bytes(distinctCounts()));

    // The drive answers: the first write gives up, its new file goes.
    letTheDriveAnswer();
    const std::optional<FileError> earlierError = earlier->end();
    QVERIFY(earlierError);
    QCOMPARE(earlierError->reason, FileFault::changedMeanwhile.toString());
    QCOMPARE(readFile(m_stored), file.bytes(distinctCounts()));
    QCOMPARE(directoryEntries(m_backing), QStringList{u"tally"_s});
}

// How the later write names the file that the earlier one writes at the mount's "tally".
enum class Naming { SamePath, DotInPath, LinkedFolder, BindMount, HardLink };

void WriteOrderTest::heldWriteOfAFileNeverLandsOverALaterOneByAnyPath_data()
{
    QTest::addColumn<Naming>("naming");
    QTest::addColumn<bool>("otherRun"); // whether the earlier write is another run's
    QTest::addColumn<QString>("fault");
    // Whether the earlier write is held before it changes the file, so that the later one lands;
    // else it is held while it writes the file over, and the later one is refused.
    QTest::addColumn<bool>("laterLands");
    const QString beforeTheChange = u"fsync-hold-first"_s; // the new file's sync
    QTest::newRow("same path") << Naming::SamePath << false << beforeTheChange << true;
    QTest::newRow("./ in the path") << Naming::DotInPath << false << beforeTheChange << true;
    QTest::newRow("linked folder") << Naming::LinkedFolder << false << beforeTheChange << true;
    QTest::newRow("bind mount") << Naming::BindMount << false << beforeTheChange << true;
    QTest::newRow("second run") << Naming::SamePath << true << beforeTheChange << true;
    // Held at the new file's close, where a network file system reports a write that failed.
    QTest::newRow("same path, held at the close")
        << Naming::SamePath << false << u"flush-hold-first"_s << true;
    // Each write goes over the file itself: the earlier one is held after its first byte's NUL.
    QTest::newRow("hard link") << Naming::HardLink << false << beforeTheChange << false;
    QTest::newRow("hard link, held at the cut")
        << Naming::HardLink << false << u"truncate-hold-first"_s << false;
    // Held midway through its bytes, in another run.
    QTest::newRow("hard link, second run, held midway")
        << Naming::HardLink << true << u"write-hold-second"_s << false;
}

void WriteOrderTest::heldWriteOfAFileNeverLandsOverALaterOneByAnyPath()
{
    QFETCH(Naming, naming);
    QFETCH(bool, otherRun);
    QFETCH(QString, fault);
    QFETCH(bool, laterLands);
    const QString other = m_mount + u"/other"_s;
    if (naming == Naming::HardLink)
        QCOMPARE(::link(QFile::encodeName(m_stored).constData(),
                        QFile::encodeName(m_backing + u"/other"_s).constData()),
                 0);
    if (const std::optional<QString> why = mountFaultyDisk(fault))
        QSKIP(qPrintable(*why));
    QString laterPath = m_path;
    if (naming == Naming::DotInPath) {
        laterPath = m_mount + u"/./tally"_s;
    } else if (naming == Naming::LinkedFolder) {
        QVERIFY(QFile::link(m_mount, m_temp->filePath(u"linked"_s)));
        laterPath = m_temp->filePath(u"linked/tally"_s);
    } else if (naming == Naming::BindMount) {
        QVERIFY(QDir(m_temp->path()).mkdir(u"bound"_s));
        const QByteArray bound = QFile::encodeName(m_temp->filePath(u"bound"_s));
        if (::mount(QFile::encodeName(m_mount).constData(), bound.constData(), nullptr, MS_BIND, nullptr) !=
            0)
            QSKIP(qPrintable(u"no bind mount here: "_s + QString::fromLocal8Bit(std::strerror(errno))));
        m_bindMount = bound;
        laterPath = m_temp->filePath(u"bound/tally"_s);
    } else if (naming == Naming::HardLink) {
        laterPath = other;
    }

    // The earlier write, of this run on a thread of its own or of another run, held by the drive.
    std::optional<HeldWrite> earlier;
    QProcess otherProgram;
    const auto answer = qScopeGuard([this] { letTheDriveAnswer(); });
    const int earlierGeneration = 4321;
    const QByteArray earlierBytes =
        *stateFileBytes(otherRun ? generationCounts(earlierGeneration) : earlierCounts());
    if (otherRun) {
        otherProgram.start(QStringLiteral(SAVELOOP), {m_path, QString::number(earlierGeneration), u"once"_s});
        QVERIFY(otherProgram.waitForStarted());
    } else {
        setTally(earlierCounts());
        earlier.emplace(stateFileSave(), m_path);
    }
    if (const std::optional<QString> why = waitForTheFault())
        QFAIL(qPrintable(*why));

    setTally(distinctCounts());
    const std::optional<FileError> laterError = stateFileSave()(nativeName(laterPath)).error;
    letTheDriveAnswer();
    std::optional<QString> earlierReason;
    if (otherRun) {
        QVERIFY(otherProgram.waitForFinished(10000));
        if (otherProgram.exitCode() != 0)
            earlierReason = QString::fromLocal8Bit(otherProgram.readAllStandardError()).trimmed();
    } else if (const std::optional<FileError> error = earlier->end()) {
        earlierReason = error->reason;
    }

    // What the later write was told stays in the file, and the earlier one was told the truth.
    if (laterLands) {
        QVERIFY2(!laterError, qPrintable(laterError ? laterError->reason : QString()));
        QCOMPARE(readFile(m_stored), stateFileBytes(distinctCounts()));
        QVERIFY(earlierReason);
        QVERIFY2(earlierReason->endsWith(FileFault::changedMeanwhile), qPrintable(*earlierReason));
    } else {
        QVERIFY(laterError);
        QCOMPARE(laterError->reason, FileFault::earlierWriteRunning.toString());
        QVERIFY2(!earlierReason, qPrintable(earlierReason.value_or(QString())));
        QCOMPARE(readFile(m_stored), earlierBytes);
    }
    QStringList entries{u"tally"_s};
    if (naming == Naming::HardLink)
        entries.prepend(u"other"_s);
    QCOMPARE(directoryEntries(m_backing), entries);
}

void WriteOrderTest::laterWriteWaitsForAHeldWriteInPlace_data()
{
    QTest::addColumn<int>("answerAfter"); // in milliseconds; -1 for a drive that keeps holding
    // The later write waits its turn and then writes the file.
    QTest::newRow("the drive answers at once") << 0;
    // Well within the later write's wait, but not within a wait much shorter than it.
    QTest::newRow("the drive answers after a second") << 1000;
    // The later write gives up within its caller's deadline, and says why.
    QTest::newRow("the drive keeps holding") << -1;
}

void WriteOrderTest::laterWriteWaitsForAHeldWriteInPlace()
{
    QFETCH(int, answerAfter);
    const bool driveAnswers = answerAfter >= 0;
    // A second name makes each write go over the file itself.
    QCOMPARE(::link(QFile::encodeName(m_stored).constData(),
                    QFile::encodeName(m_backing + u"/other"_s).constData()),
             0);
    std::optional<HeldWrite> earlier;
    // Whatever fails, the held write ends before the test does.
    const auto answer = qScopeGuard([this] { letTheDriveAnswer(); });
    if (const std::optional<QString> why = holdFirstWrite(writings[0], earlier))
        QSKIP(qPrintable(*why));

    setTally(distinctCounts());
    // A later write that waited on the held one in the kernel would wait for good.
    Watchdog watchdog([this] { letTheDriveAnswer(); });
    HeldWrite later(stateFileSave(), m_path);
    std::thread drive;
    if (driveAnswers)
        drive = std::thread([this, answerAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(answerAfter));
            letTheDriveAnswer();
        });
    const std::optional<FileError> error = later.end();
    if (drive.joinable())
        drive.join();
    QVERIFY(!watchdog.stop());

    if (driveAnswers) {
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
        QCOMPARE(readFile(m_stored), stateFileBytes(distinctCounts()));
    } else {
        QVERIFY(error);
        QCOMPARE(error->path, m_path);
        QCOMPARE(error->reason, FileFault::earlierWriteRunning.toString());
        // Not a byte of the later write: the file is the held one's, unfinished, its first byte a NUL.
        const QByteArray old = *stateFileBytes(CountTable{});
        QCOMPARE(readFile(m_stored), '\0' + old.sliced(1));
        letTheDriveAnswer();
    }
    // The held write goes on to its end, whatever the later one did.
    const std::optional<FileError> earlierError = earlier->end();
    QVERIFY2(!earlierError, qPrintable(earlierError ? earlierError->reason : QString()));
    QCOMPARE(readFile(m_stored), stateFileBytes(driveAnswers ? distinctCounts() : earlierCounts()));
}

void WriteOrderTest::endWaitsForAHeldWrite()
{
    std::optional<HeldWrite> earlier;
    if (const std::optional<QString> why = holdFirstWrite(writings[0], earlier))
        QSKIP(qPrintable(*why));
    // The end's wait tells that the save did not end within it.
    QVERIFY(!waitForWrites(QDeadlineTimer(200)));
    QVERIFY(!waitForWrites(QDeadlineTimer(0)));
    letTheDriveAnswer();
    QVERIFY(waitForWrites(QDeadlineTimer(10000)));
    QVERIFY(!earlier->end());
    QCOMPARE(readFile(m_stored), stateFileBytes(earlierCounts()));
}

void WriteOrderTest::saveDialogConfirmsWhatStaysInTheFile()
{
    if (noFaultyDisk)
        QSKIP(qPrintable(*noFaultyDisk));
    m_faultyDisk.emplace(m_backing, m_mount, u"fsync-hold-first"_s, m_temp->filePath(u"log"_s));
    if (!m_faultyDisk->isMounted())
        QSKIP(qPrintable(m_faultyDisk->failure()));
    MessageBoxAnswerer answerer;
    // The drive holds the save past the dialog's deadline: the user is told it may still be written.
    setTally(earlierCounts());
    {
        DialogUnderTest dialog(FileDialogKind::Save, m_mount);
        dialog.typeName(u"tally"_s);
        dialog.pressAction();
        QCOMPARE(
            answerer.take(),
            QList{exclamationBox(dialog.failureTitle(),
                                 dialog.failureText(m_path, FileFault::noAnswerWhileWriting.toString()))});
    }
    // Two more presses and another save, which the drive lets through and the dialog confirms.
    setTally(distinctCounts());
    {
        DialogUnderTest dialog(FileDialogKind::Save, m_mount);
        dialog.typeName(u"tally"_s);
        dialog.pressAction();
        QCOMPARE(answerer.take(), QList{exclamationBox(u"あのね"_s, dialog.successMessage())});
    }

    // The drive answers the first save at last: what was confirmed stays.
    letTheDriveAnswer();
    QVERIFY(waitForWrites(QDeadlineTimer(10000)));
    // Whatever the first save does, it has done once its new file is gone.
    QTRY_COMPARE_WITH_TIMEOUT(directoryEntries(m_backing), QStringList{u"tally"_s}, 10000);
    QCOMPARE(readFile(m_stored), stateFileBytes(distinctCounts()));
}

int main(int argc, char** argv)
{
    noFaultyDisk = enterPrivateMountNamespace();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    WriteOrderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writeorder.moc"
