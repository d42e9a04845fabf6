// SPDX-License-Identifier: GPL-3.0-or-later
// Mounts in a namespace of the test's own: beside mounts that never answer every dialog still opens at
// once, and the drive it shows is the mount above its start directory; a drive that doesn't answer,
// or stops answering, holds neither the dialogs nor the main window, nor the program's end.
#include "countfiles/countfiles.h"
#include "countingprobe.h"
#include "dialogtesting.h"
#include "dialogundertest.h"
#include "faultydisk.h"
#include "ownmountnamespace.h"
#include "toplevelwindows.h"
#include "ui/mainwindow.h"
#include "unansweringmount.h"
#include "watchdog.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Returns whether a log of faultfs holds a line, waiting a few seconds for it to come.
bool logShows(const QString& log, const QByteArray& line)
{
    const QDeadlineTimer deadline(5000);
    do {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().split('\n').contains(line))
            return true;
        QTest::qWait(10);
    } while (!deadline.hasExpired());
    return false;
}

// The test's folder: start, where the dialog opens, and beside it nas, a mount that never answers.
struct NasBesideStart
{
    QTemporaryDir temp;
    QString start = temp.filePath(u"start"_s);
    QString nas = temp.filePath(u"nas"_s);
    bool made = temp.isValid() && QDir().mkpath(start) && QDir().mkpath(nas);
    UnansweringMount mount{nas};

    // Makes start/nas a symbolic link to nas + inNas; returns whether it could.
    bool linkFromStart(const QString& inNas) const
    {
        return ::symlink(QFile::encodeName(nas + inNas).constData(),
                         QFile::encodeName(start + u"/nas"_s).constData()) == 0;
    }
};

// The test's folder: backing, seen at disk through faultfs, which holds the calls of one kind from
// arm() on and writes what it does to log.
class HangingDisk
{
public:
    QTemporaryDir temp;
    const QString backing = temp.filePath(u"backing"_s);
    const QString disk = temp.filePath(u"disk"_s);
    const QString log = temp.filePath(u"log"_s);
    const bool made = temp.isValid() && QDir().mkpath(backing) && QDir().mkpath(disk);

    // The drive answers again when the test ends.
    ~HangingDisk() { answerAgain(); }

    // Mounts backing at disk, with faultfs set to hold the calls that fault names; returns why it
    // couldn't, or an empty string.
    QString mount(const QString& fault)
    {
        m_faulty.emplace(backing, disk, fault, log);
        if (!m_faulty->isMounted())
            return m_faulty->failure();
        m_server = pid_t(m_faulty->serverPid());
        return QString();
    }
    // Makes faultfs hold its calls from now on; returns whether its log shows the hang armed.
    bool arm() const { return m_server > 0 && ::kill(m_server, SIGUSR1) == 0 && logShows(log, "armed"); }
    // Lets the held calls go on, and those to come; any thread may call it.
    void answerAgain() const
    {
        if (m_server > 0)
            ::kill(m_server, SIGUSR2);
    }

private:
    std::optional<FaultyDisk> m_faulty;
    pid_t m_server = 0;
};

// Returns the counts of the test's start once the probes' presses have counted: a card more of the
// first character in the current category for each.
CountTable afterPresses(int presses = 1)
{
    CountTable counts{};
    counts[cellIndex(0, Module1::tally().currentCategory())] = std::int16_t(presses);
    return counts;
}

// The environment variable that makes the test's program the child that ends with a call stuck.
constexpr char stuckLoadVariable[] = "QUILMET_TEST_STUCK_LOAD";

// The child: starts the program in the folder the variable names, opens the load dialog, selects
// the file "nas" (a link into a mount that never answers) and loads it, and presses おわるの while
// the load waits. Ends once the program has ended; a program that waited out the load would show
// its failure and wait for an answer that never comes.
int runStuckLoad(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (!QDir::setCurrent(qEnvironmentVariable(stuckLoadVariable)))
        return 3;
    MainWindow window;
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        QTest::mouseClick(window.findChild<QWidget*>(u"load"_s), Qt::LeftButton);
        QWidget* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            dialog = top->objectName() == u"fileopen"_s ? top : dialog;
        auto* file1 = dialog ? dialog->findChild<FileList*>(u"File1"_s) : nullptr;
        if (file1)
            waitForStart(dialog);
        const qsizetype row = file1 ? file1->names().indexOf(u"nas"_s) : -1;
        if (row < 0)
            std::exit(4);
        file1->setCurrentIndex(file1->model()->index(int(row), 0));
        QTimer::singleShot(300, &window, [&window] {
            QTest::mouseClick(window.findChild<QWidget*>(u"end"_s), Qt::LeftButton);
        });
        QTest::mouseClick(dialog->findChild<QWidget*>(u"open"_s), Qt::LeftButton);
    });
    return QApplication::exec();
}

} // namespace

class UnansweringMountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dialogOpensBesideUnansweringMounts_data();
    void dialogOpensBesideUnansweringMounts();
    void startDirectorysDriveIsTheMountAboveIt();
    void linkToAnUnansweringMountIsListedAsAFile_data();
    void linkToAnUnansweringMountIsListedAsAFile();
    void dialogWaitingForItsStartOpensOnceAndTakesExit();
    void unansweringDriveIsNotReady();
    void driveThatStopsAnsweringIsGivenUp_data();
    void driveThatStopsAnsweringIsGivenUp();
    void startDirectoryThatStopsAnsweringShowsItsAncestors();
    void programEndsAtOnceWithACallStuck();

private:
    MainWindow* m_window = nullptr;
};

void UnansweringMountTest::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting the file system that never answers needs root");
    enterOwnMountNamespace();
}

void UnansweringMountTest::init()
{
    // The window a user goes on counting in while a dialog waits.
    m_window = new MainWindow;
    m_window->show();
    Module1::tally().replaceCounts(CountTable{});
}

void UnansweringMountTest::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void UnansweringMountTest::dialogOpensBesideUnansweringMounts_data()
{
    QTest::addColumn<FileDialogKind>("kind");
    QTest::newRow("filesave") << FileDialogKind::Save;
    QTest::newRow("fileopen") << FileDialogKind::Open;
    QTest::newRow("savehtml") << FileDialogKind::Html;
    QTest::newRow("savecsv") << FileDialogKind::Csv;
}

void UnansweringMountTest::dialogOpensBesideUnansweringMounts()
{
    QFETCH(FileDialogKind, kind);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString start = temp.filePath(u"start"_s);
    for (const QString& folder : {start, temp.filePath(u"beside"_s), start + u"/within"_s, start + u"/sub"_s})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(start + u"/kept"_s, *stateFileBytes(distinctCounts())));
    UnansweringMount beside(temp.filePath(u"beside"_s));
    UnansweringMount within(start + u"/within"_s);
    if (!beside.isMounted() || !within.isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + beside.failure() + within.failure()));
    MessageBoxAnswerer answerer;

    Watchdog watchdog([&] {
        beside.hangUp();
        within.hangUp();
    });
    DialogUnderTest dialog(kind, start);
    // The drive selector offers the mount, read from the mount table without asking the mount.
    const QStringList drives = dialog.drives();
    QVERIFY2(!watchdog.stop(), "the dialog waited for a mount that never answers");

    QVERIFY(dialog.isOpen());
    QCOMPARE(dialog.listedDirectory(), start);
    QCOMPARE(dialog.listedFolders(), (QStringList{u"sub"_s, u"within"_s}));
    QCOMPARE(dialog.listedFiles(), QStringList{u"kept"_s});
    QVERIFY2(drives.contains(temp.filePath(u"beside"_s)), qPrintable(drives.join(u' ')));

    // The dialog's own file action works as anywhere else.
    if (kind == FileDialogKind::Open)
        QVERIFY(dialog.clickFile(u"kept"_s));
    else
        dialog.typeName(u"written"_s);
    dialog.pressAction();
    const QList<AnsweredBox> boxes = answerer.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front().title, u"あのね"_s);
    QVERIFY(!dialog.isOpen());
}

void UnansweringMountTest::startDirectorysDriveIsTheMountAboveIt()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString disk = temp.filePath(u"disk"_s);
    const QString bound = temp.filePath(u"bound"_s);
    QVERIFY(QDir().mkpath(disk) && QDir().mkpath(bound));
    TinyDisk tiny(disk);
    QVERIFY2(tiny.isMounted(), qPrintable(tiny.failure()));
    QVERIFY(QDir().mkpath(disk + u"/a/b"_s));
    QVERIFY2(::mount(QFile::encodeName(disk + u"/a"_s).constData(), QFile::encodeName(bound).constData(),
                     nullptr, MS_BIND, nullptr) == 0,
             qPrintable(systemReason()));
    const auto unbind = qScopeGuard([&] { ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH); });

    QCOMPARE(volumeOf(nativeName(disk + u"/a/b"_s)), disk);
    QCOMPARE(volumeOf(nativeName(disk)), disk);
    QCOMPARE(volumeOf(nativeName(bound + u"/b"_s)), bound);
    // The folder that holds the mounts lies on the drive that the mount table names for it.
    QCOMPARE(volumeOf(nativeName(temp.path())), volumeHolding(volumeRoots(systemVolumes()), temp.path()));

    DialogUnderTest dialog(FileDialogKind::Save, disk + u"/a/b"_s);
    QCOMPARE(dialog.currentDrive(), disk);
}

void UnansweringMountTest::linkToAnUnansweringMountIsListedAsAFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a link to the mount") << QString();
    QTest::newRow("a link to a file in it") << u"/tally"_s;
}

void UnansweringMountTest::linkToAnUnansweringMountIsListedAsAFile()
{
    QFETCH(QString, target);
    NasBesideStart here;
    QVERIFY(here.made);
    if (!here.mount.isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + here.mount.failure()));
    QVERIFY(QDir().mkpath(here.start + u"/sub"_s));
    QVERIFY(writeFile(here.start + u"/kept"_s, *stateFileBytes(CountTable{})));
    QVERIFY2(here.linkFromStart(target), qPrintable(systemReason()));
    MessageBoxAnswerer answerer;

    {
        Watchdog opening([&] { here.mount.hangUp(); });
        CountingProbe probe(m_window);
        DialogUnderTest dialog(FileDialogKind::Open, here.start);
        QVERIFY2(!opening.stop(), "opening the dialog waited for the link's target, which never answers");
        QVERIFY2(probe.counted(), "the main window counted no press while the dialog asked the link");
        QCOMPARE(dialog.listedDirectory(), here.start);
        QCOMPARE(dialog.listedFolders(), QStringList{u"sub"_s});
        QCOMPARE(dialog.listedFiles(), (QStringList{u"kept"_s, u"nas"_s}));

        // Loading it asks the mount in turn, and is given up at its deadline.
        QVERIFY(dialog.clickFile(u"nas"_s));
        // A file beside it that the load must not read instead.
        QVERIFY(writeFile(here.start + u"/kept"_s, *stateFileBytes(distinctCounts())));
        Watchdog loading([&] { here.mount.hangUp(); });
        CountingProbe loadProbe(m_window, [&] { return dialog.looksBusy(); });
        dialog.pressAction();
        QVERIFY2(!loading.stop(), "the load waited for a mount that never answers");
        QVERIFY2(loadProbe.counted(),
                 "the main window counted no press while the dialog, busy, waited for the load");
        QCOMPARE(answerer.take(), QList{exclamationBox(dialog.failureTitle(),
                                                       dialog.failureText(here.start + u"/nas"_s,
                                                                          FileFault::noAnswer.toString()))});
        QVERIFY(dialog.isOpen());
        QCOMPARE(Module1::tally().counts(), afterPresses(2));
    }
}

// A dialog whose start directory's drive holds the listing is the one window a second press shows;
// it keeps what is typed meanwhile, and its exit button closes it at once.
void UnansweringMountTest::dialogWaitingForItsStartOpensOnceAndTakesExit()
{
    NasBesideStart here;
    QVERIFY(here.made);
    if (!here.mount.isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + here.mount.failure()));
    QVERIFY2(here.linkFromStart(QString()), qPrintable(systemReason()));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.start));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    MessageBoxAnswerer answerer;

    // The dialog reads its start directory while the link's target doesn't answer; meanwhile the
    // user presses again, types a name and leaves.
    Watchdog watchdog([&] { here.mount.hangUp(); });
    auto* save = m_window->findChild<QWidget*>(u"save"_s);
    QTest::mouseClick(save, Qt::LeftButton);
    const QList<QWidget*> opened = windowsNamed(u"filesave"_s);
    QCOMPARE(opened.size(), 1);
    const QPointer<QWidget> dialog = opened.front();
    QVERIFY2(qobject_cast<FileDialog*>(dialog.data())->isWaiting(), "the dialog had its start at once");
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(windowsNamed(u"filesave"_s), opened);
    QTest::keyClicks(control(dialog, u"Text1"_s), u"kept"_s);
    QCOMPARE(control<QLineEdit>(dialog, u"Text1"_s)->text(), u"kept"_s);

    QElapsedTimer pressed;
    pressed.start();
    QTest::mouseClick(control(dialog, u"exit"_s), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(!dialog, "the waiting dialog stayed open");
    QVERIFY2(pressed.elapsed() < 1000, qPrintable(QString::number(pressed.elapsed())));
    QVERIFY2(!watchdog.stop(), "the dialog waited for the link's target, which never answers");
    QCOMPARE(answerer.take(), QList<AnsweredBox>());
}

void UnansweringMountTest::unansweringDriveIsNotReady()
{
    NasBesideStart here;
    QVERIFY(here.made);
    if (!here.mount.isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + here.mount.failure()));
    QVERIFY(writeFile(here.start + u"/kept"_s, ""));
    MessageBoxAnswerer answerer;
    DialogUnderTest dialog(FileDialogKind::Save, here.start);

    Watchdog watchdog([&] { here.mount.hangUp(); });
    CountingProbe probe(m_window, [&] { return dialog.looksBusy(); });
    dialog.pickDrive(here.nas);
    QVERIFY2(!watchdog.fired(), "picking the drive waited for a mount that never answers");
    QVERIFY2(probe.counted(), "the main window counted no press while the dialog, busy, asked the drive");

    QCOMPARE(answerer.take(),
             QList{exclamationBox(u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s)});
    QCOMPARE(dialog.listedDirectory(), here.start);
    QCOMPARE(dialog.listedFiles(), QStringList{u"kept"_s});
    QVERIFY(dialog.isOpen());
}

void UnansweringMountTest::driveThatStopsAnsweringIsGivenUp_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<FileDialogKind>("kind");
    QTest::addColumn<QString>("step"); // what the user does once the drive has stopped answering
    QTest::newRow("opening a folder, opendir") << u"opendir-hang"_s << FileDialogKind::Save << u"open sub"_s;
    QTest::newRow("opening a folder, readdir") << u"readdir-hang"_s << FileDialogKind::Open << u"open sub"_s;
    QTest::newRow("picking the drive, statfs") << u"statfs-hang"_s << FileDialogKind::Csv << u"pick"_s;
    QTest::newRow("saving, getattr") << u"getattr-hang"_s << FileDialogKind::Save << u"act"_s;
    QTest::newRow("loading, getattr") << u"getattr-hang"_s << FileDialogKind::Open << u"act"_s;
    QTest::newRow("exporting html, getattr") << u"getattr-hang"_s << FileDialogKind::Html << u"act"_s;
}

void UnansweringMountTest::driveThatStopsAnsweringIsGivenUp()
{
    QFETCH(QString, fault);
    QFETCH(FileDialogKind, kind);
    QFETCH(QString, step);
    if (QString::fromUtf8(FAULTFS).isEmpty())
        QSKIP("faultfs was not built: libfuse3 (libfuse3-dev) is missing");
    HangingDisk hanging;
    QVERIFY(hanging.made);
    const QString elsewhere = hanging.temp.filePath(u"elsewhere"_s);
    for (const QString& folder : {hanging.backing + u"/sub"_s, elsewhere})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(hanging.backing + u"/kept"_s, *stateFileBytes(CountTable{})));
    QVERIFY(writeFile(hanging.backing + u"/sub/inside"_s, ""));
    const QString failure = hanging.mount(fault);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    MessageBoxAnswerer answerer;

    const bool picks = step == u"pick"_s;
    DialogUnderTest dialog(kind, picks ? elsewhere : hanging.disk);
    const QString listed = dialog.listedDirectory();
    const QStringList files = dialog.listedFiles();
    QCOMPARE(listed, picks ? elsewhere : hanging.disk);
    if (step == u"act"_s) {
        if (kind == FileDialogKind::Open)
            QVERIFY(dialog.clickFile(u"kept"_s));
        else
            dialog.typeName(u"written"_s);
    }
    QVERIFY2(hanging.arm(), "faultfs did not arm its hang");

    Watchdog watchdog([&] { hanging.answerAgain(); });
    CountingProbe probe(m_window, [&] { return dialog.looksBusy(); });
    if (step == u"open sub"_s)
        QVERIFY(dialog.openFolder(u"sub"_s));
    else if (picks)
        dialog.pickDrive(hanging.disk);
    else
        dialog.pressAction();
    QVERIFY2(!watchdog.fired(), "the dialog waited for a drive that stopped answering");
    QVERIFY2(probe.counted(),
             "the main window counted no press while the dialog, busy, waited for the drive");
    QVERIFY2(logShows(hanging.log, fault.toLatin1()), "the drive never stopped answering");

    const QList<AnsweredBox> boxes = answerer.take();
    if (step == u"act"_s) {
        const QString reason = kind == FileDialogKind::Open ? FileFault::noAnswer.toString()
                                                            : FileFault::noAnswerWhileWriting.toString();
        const QString path = hanging.disk + (kind == FileDialogKind::Open ? u"/kept"_s : u"/written"_s);
        QCOMPARE(boxes, QList{exclamationBox(dialog.failureTitle(), dialog.failureText(path, reason))});
    } else {
        QCOMPARE(boxes, QList{exclamationBox(u"もーしょうがないなぁ…ちゃんは"_s,
                                             u"デバイスが準備されていないよ"_s)});
    }
    // The lists stay where they were, the dialog takes input again, and the load changed no count:
    // the probe's press alone did.
    QVERIFY(dialog.isOpen());
    QVERIFY(dialog.isReady());
    QCOMPARE(dialog.listedDirectory(), listed);
    QCOMPARE(dialog.listedFiles(), files);
    QCOMPARE(Module1::tally().counts(), afterPresses());

    // A write given up goes on once the drive answers again, with the counts of its press, not
    // those of the probe's press that came while it waited.
    if (step == u"act"_s && kind != FileDialogKind::Open) {
        const auto bytes =
            kind == FileDialogKind::Save ? stateFileBytes(CountTable{}) : htmlExportBytes(CountTable{});
        hanging.answerAgain();
        QTRY_COMPARE_WITH_TIMEOUT(readFile(hanging.backing + u"/written"_s), bytes, 5000);
    }
}

void UnansweringMountTest::startDirectoryThatStopsAnsweringShowsItsAncestors()
{
    if (QString::fromUtf8(FAULTFS).isEmpty())
        QSKIP("faultfs was not built: libfuse3 (libfuse3-dev) is missing");
    HangingDisk hanging;
    QVERIFY(hanging.made);
    QVERIFY(writeFile(hanging.backing + u"/kept"_s, ""));
    const QString failure = hanging.mount(u"readdir-hang"_s);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(hanging.arm(), "faultfs did not arm its hang");
    MessageBoxAnswerer answerer;

    Watchdog watchdog([&] { hanging.answerAgain(); });
    CountingProbe probe(m_window);
    DialogUnderTest dialog(FileDialogKind::Save, hanging.disk);
    QVERIFY2(!watchdog.fired(), "opening the dialog waited for a start directory that stopped answering");
    QVERIFY2(probe.counted(),
             "the main window counted no press while the dialog waited for its start directory");
    QList<AnsweredBox> boxes;
    QTRY_VERIFY((boxes += answerer.take(), !boxes.isEmpty()));
    QCOMPARE(boxes,
             QList{exclamationBox(u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s)});

    // The dialog shows where it opened, with its ancestors to climb to, and nothing it didn't read.
    QCOMPARE(dialog.listedDirectory(), hanging.disk);
    QCOMPARE(dialog.listedFiles(), QStringList());
    QCOMPARE(dialog.listedFolders(), QStringList());
    QVERIFY(dialog.openAncestor(hanging.temp.path()));
    QCOMPARE(dialog.listedDirectory(), hanging.temp.path());
    QCOMPARE(dialog.listedFolders(), (QStringList{u"backing"_s, u"disk"_s}));
    QVERIFY2(!watchdog.stop(), "the dialog waited for a start directory that stopped answering");
}

void UnansweringMountTest::programEndsAtOnceWithACallStuck()
{
    NasBesideStart here;
    QVERIFY(here.made);
    if (!here.mount.isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + here.mount.failure()));
    QVERIFY2(here.linkFromStart(u"/tally"_s), qPrintable(systemReason()));

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(stuckLoadVariable), here.start);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), {});
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(5000);
    });
    QVERIFY2(program.waitForFinished(10000),
             "the program did not end on おわるの while a load waited for a mount that never answers");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAll().constData());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(stuckLoadVariable))
        return runStuckLoad(argc, argv);
    QApplication application(argc, argv);
    UnansweringMountTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_unansweringmount.moc"
