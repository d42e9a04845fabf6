// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery copy's state folder on a drive that never answers: the end waits a bounded time,
// the counts go on, and the menu item says that the drive doesn't answer.
#include "messageboxanswerer.h"
#include "recovery/recoverycopy.h"
#include "ui/mainwindow.h"
#include "unansweringmount.h"
#include "watchdog.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

class RecoveryHangTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endWaitsForAHungWriteOnlyUntilItsDeadline();
    void menuItemSaysTheDriveDoesNotAnswer();
    void menuItemChosenAgainWhileItWaitsGivesOneAnswer();

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<UnansweringMount> m_mount;
    QString m_folder;
};

void RecoveryHangTest::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting the file system that never answers needs root");
    // A mount namespace of the test's own: nothing else on the machine sees the mount or waits for it.
    if (::unshare(CLONE_NEWNS) != 0)
        QSKIP(qPrintable(u"no private mount namespace here: "_s +
                         QString::fromLocal8Bit(std::strerror(errno))));
    QVERIFY(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
}

void RecoveryHangTest::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    const QString mountPoint = m_temp->filePath(u"hung"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    m_mount = std::make_unique<UnansweringMount>(mountPoint);
    if (!m_mount->isMounted())
        QSKIP(qPrintable(u"no FUSE mount here: "_s + m_mount->failure()));
    m_folder = mountPoint + u"/quilmet"_s;
    Module1::tally().clearCounts();
}

void RecoveryHangTest::cleanup()
{
    // Every call waiting on the mount fails now, and the copy's thread ends.
    m_mount.reset();
    m_temp.reset();
}

void RecoveryHangTest::endWaitsForAHungWriteOnlyUntilItsDeadline()
{
    RecoveryCopy copy(m_folder, u"20261220-120000-000-500.txt"_s);
    Watchdog watchdog([&] { m_mount->hangUp(); });
    QVERIFY(Module1::tally().adjustCount(0, 1));
    copy.noteChange();
    QVERIFY(!copy.flush(QDeadlineTimer(300)));
    // A later end's write queues behind the hung one, and is given up as soon.
    QVERIFY(Module1::tally().adjustCount(0, 1));
    QVERIFY(!copy.flush(QDeadlineTimer(300)));
    QVERIFY2(!watchdog.stop(), "the end waited for the drive that never answers");
    // The counts go on as ever.
    QCOMPARE(Module1::tally().adjustCount(0, 1), std::optional<std::int16_t>(3));
}

void RecoveryHangTest::menuItemSaysTheDriveDoesNotAnswer()
{
    RecoveryCopy copy(m_folder, u"20261220-120000-000-500.txt"_s);
    MainWindow window;
    window.setRecoveryCopy(&copy);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.findChild<QPushButton*>(u"card_1"_s), Qt::LeftButton);
    MessageBoxAnswerer answerer;

    Watchdog watchdog([&] { m_mount->hangUp(); });
    window.findChild<QAction*>(u"previous"_s)->trigger();
    // While the drive keeps the search, the window takes presses.
    QTest::mousePress(window.findChild<QPushButton*>(u"number_2"_s), Qt::LeftButton);
    QCOMPARE(window.findChild<QLabel*>(u"la_number_2"_s)->text(), u"1"_s);
    QList<AnsweredBox> boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes += answerer.take()).isEmpty(), 4500);
    QVERIFY2(!watchdog.stop(), "the menu item waited for the drive that never answers");
    QCOMPARE(boxes,
             QList{exclamationBox(
                 u"呼び出せなかったよ"_s,
                 u"ファイルを呼び出せなかったよ。\n%1\n3 秒待ってもドライブが応答しません"_s.arg(m_folder))});
    // Nothing was loaded.
    QCOMPARE(Module1::tally().count(2, 1), 1);
}

void RecoveryHangTest::menuItemChosenAgainWhileItWaitsGivesOneAnswer()
{
    RecoveryCopy copy(m_folder, u"20261220-120000-000-500.txt"_s);
    MainWindow window;
    window.setRecoveryCopy(&copy);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    MessageBoxAnswerer answerer;
    QAction* previous = window.findChild<QAction*>(u"previous"_s);

    Watchdog watchdog([&] { m_mount->hangUp(); });
    previous->trigger();
    // Chosen again a second later, while the first search still waits for the drive.
    QTest::qWait(1000);
    QElapsedTimer second;
    second.start();
    previous->trigger();
    QList<AnsweredBox> boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes += answerer.take()).isEmpty(), 4500);
    // Past the time a second search would have taken to give up.
    while (second.elapsed() < 3500)
        QTest::qWait(50);
    boxes += answerer.take();
    QVERIFY2(!watchdog.stop(), "the menu item waited for the drive that never answers");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front().title, u"呼び出せなかったよ"_s);
}

QTEST_MAIN(RecoveryHangTest)
#include "tst_recoveryhang.moc"
