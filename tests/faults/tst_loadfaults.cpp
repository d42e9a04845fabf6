// SPDX-License-Identifier: GPL-3.0-or-later
// Loads that fail as the user sees them: files that vanish, can't be read or hold no state file.
#include "countfiles/countfiles.h"
#include "dialogundertest.h"
#include "system/systemerror.h"
#include "watchdog.h"

#include <cerrno>
#include <functional>
#include <grp.h>
#include <memory>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Set in the environment of a child that runs a test as an unprivileged user.
constexpr char asNobody[] = "QUILMET_FAULTS_AS_NOBODY";
constexpr uid_t nobody = 65534;

// How a file fails to be read.
enum class Unreadable { Vanishes, WithoutPermission, Fifo, Device };

} // namespace

class LoadFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void malformedFileIsRejectedAtItsLine();
    void writerWaitingOnAPipeIsLeftWaiting();

private:
    // Runs one row of a test again in a child process as the user nobody, for whom file
    // permissions hold; root reads any file.
    void runAsNobody(const char* function);
    // Opens the load dialog on directory, selects name and presses open.
    void loadThroughDialog(const QString& directory, const QString& name,
                           const std::function<void()>& beforeOpen = {});
    // Checks the one message of a failed load and that the load left all as it was.
    void expectFailure(const QString& path, const QString& reason);

    QTemporaryDir* m_temp = nullptr;
    QString m_dir;
    MessageBoxAnswerer* m_answerer = nullptr;
    std::unique_ptr<DialogUnderTest> m_dialog;
};

void LoadFaultTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsSet(asNobody)) {
        QVERIFY(::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0);
        QCOMPARE(::geteuid(), nobody);
    }
}

void LoadFaultTest::init()
{
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    m_dir = QFileInfo(m_temp->path()).canonicalFilePath();
    Module1::tally().replaceCounts(distinctCounts());
    m_answerer = new MessageBoxAnswerer;
}

void LoadFaultTest::cleanup()
{
    m_dialog.reset();
    delete m_answerer;
    delete m_temp;
}

void LoadFaultTest::runAsNobody(const char* function)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(asNobody), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString row = QString::fromLatin1(function) + u':' + QString::fromUtf8(QTest::currentDataTag());
    child.start(QCoreApplication::applicationFilePath(), {row});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // A child that found no such row would pass without testing anything.
    QVERIFY2(output.contains("PASS   : LoadFaultTest::" + QByteArray(function)), output.constData());
}

void LoadFaultTest::loadThroughDialog(const QString& directory, const QString& name,
                                      const std::function<void()>& beforeOpen)
{
    m_dialog = std::make_unique<DialogUnderTest>(FileDialogKind::Open, directory);
    if (m_dialog->listedDirectory() != directory || !m_dialog->clickFile(name))
        qFatal("the load dialog does not list %s in %s", qPrintable(name), qPrintable(directory));
    if (beforeOpen)
        beforeOpen();
    m_dialog->pressAction();
}

void LoadFaultTest::expectFailure(const QString& path, const QString& reason)
{
    const QList<AnsweredBox> boxes = m_answerer->take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front(), exclamationBox(m_dialog->failureTitle(), boxes.front().text));
    // A reason left open is not pinned down; the message still names the file.
    QVERIFY2(boxes.front().text.startsWith(m_dialog->failureText(path, reason)),
             qPrintable(boxes.front().text));
    QVERIFY(m_dialog->isOpen());
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void LoadFaultTest::unreadableFileIsReported_data()
{
    // A relative path lies in the test's directory. Neither a pipe nor a device is a file that a
    // reader could wait on: one has no writer, one no end, one ends at once.
    QTest::addColumn<Unreadable>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    const QString notAFile = FileFault::notAFile.toString();
    QTest::newRow("file gone before open") << Unreadable::Vanishes << u"state"_s << systemErrorReason(ENOENT);
    QTest::newRow("file without read permission")
        << Unreadable::WithoutPermission << u"state"_s << systemErrorReason(EACCES);
    QTest::newRow("FIFO") << Unreadable::Fifo << u"fifo"_s << notAFile;
    QTest::newRow("/dev/zero") << Unreadable::Device << u"/dev/zero"_s << notAFile;
    QTest::newRow("/dev/null") << Unreadable::Device << u"/dev/null"_s << notAFile;
}

void LoadFaultTest::unreadableFileIsReported()
{
    QFETCH(Unreadable, fault);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (fault == Unreadable::WithoutPermission && ::geteuid() == 0) {
        runAsNobody("unreadableFileIsReported");
        return;
    }
    const QFileInfo file(QDir(m_dir), path);
    std::function<void()> beforeOpen;
    switch (fault) {
    case Unreadable::Vanishes:
        QVERIFY(writeFile(file.filePath(), *stateFileBytes(CountTable{})));
        beforeOpen = [&] { QVERIFY(QFile::remove(file.filePath())); };
        break;
    case Unreadable::WithoutPermission:
        QVERIFY(writeFile(file.filePath(), *stateFileBytes(CountTable{})));
        QVERIFY(QFile::setPermissions(file.filePath(), QFileDevice::WriteOwner));
        break;
    case Unreadable::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(file.filePath()).constData(), 0600), 0);
        break;
    case Unreadable::Device:
        break;
    }

    std::optional<Watchdog> watch;
    if (fault == Unreadable::Fifo)
        watch.emplace(openWritingEnd(file.filePath()));

    loadThroughDialog(file.path(), file.fileName(), beforeOpen);

    QVERIFY2(!watch || !watch->stop(), "the load waited in the open of a named pipe for a writer");
    expectFailure(file.filePath(), reason);
}

void LoadFaultTest::malformedFileIsRejectedAtItsLine()
{
    // A value's fault is named by its line and its place on the line, then the reason.
    const QString path = m_dir + u"/bad"_s;
    QVERIFY(writeFile(path, crlfLines(withLines(QList<QByteArray>(cellCount, "0"), {{5, "1,-32769"}}))));

    loadThroughDialog(m_dir, u"bad"_s);

    expectFailure(path, u"5行目の2番目の値："_s + FileFault::outOfRange.toString());
}

// Returns the number of the system call the process waits in, or -1 while it runs or is gone.
long waitingSystemCall(qint64 pid)
{
    const std::optional<QByteArray> call = readFile(u"/proc/%1/syscall"_s.arg(pid));
    if (!call || call->startsWith("running"))
        return -1;
    bool ok = false;
    const long number = call->split(' ').value(0).trimmed().toLong(&ok);
    return ok ? number : -1;
}

// Returns whether the process waits in the open of a named pipe for a reader: the kernel's own
// place of that wait where /proc shows it, else an open call. Another open, such as the loader's
// of a library, passes through the same call and would let a load run before the writer waits.
bool waitsForAReader(qint64 pid)
{
    const QByteArray where = readFile(u"/proc/%1/wchan"_s.arg(pid)).value_or(QByteArray());
    if (!where.isEmpty() && where != "0")
        return where == "wait_for_partner";
    const long call = waitingSystemCall(pid);
    return call == SYS_openat || call == SYS_open;
}

void LoadFaultTest::writerWaitingOnAPipeIsLeftWaiting()
{
    // A writer that opens a named pipe waits there for a reader. The load is no reader: opening
    // the pipe, even without waiting, would let the writer go on, into SIGPIPE once it closed.
    if (waitingSystemCall(QCoreApplication::applicationPid()) == -1 && !readFile(u"/proc/self/syscall"_s))
        QSKIP("/proc/PID/syscall can't be read here: nothing shows where the writer waits");
    const QString pipe = m_dir + u"/pipe"_s;
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess writer;
    writer.start(u"/bin/sh"_s, {u"-c"_s, u"echo written > \"$0\""_s, pipe});
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
    // /proc tells the call a process waits in only to whoever may trace it.
    QTRY_VERIFY_WITH_TIMEOUT(waitsForAReader(writer.processId()), 10000);

    const std::optional<FileError> error = readStateFile(nativeName(pipe));

    QVERIFY(error);
    QCOMPARE(error->reason, FileFault::notAFile.toString());
    QCOMPARE(writer.state(), QProcess::Running);
    // An open of the load's would have woken the writer within it; a moment later a woken writer
    // has surely run past its open, even on a busy machine, while one left waiting waits still.
    QVERIFY2(waitsForAReader(writer.processId()), "the writer got past its open");
    QTest::qWait(100);
    QVERIFY2(waitsForAReader(writer.processId()), "the writer got past its open");
    // A reader now lets it write all and end well.
    QFile reader(pipe);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QCOMPARE(reader.readAll(), "written\n"_ba);
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
}

QTEST_MAIN(LoadFaultTest)
#include "tst_loadfaults.moc"
