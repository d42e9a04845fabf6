// SPDX-License-Identifier: GPL-3.0-or-later
// Mounts in a namespace of the test's own: beside mounts that never answer every dialog still opens at
// once, and the drive it shows is the mount above its start directory.
#include "dialogundertest.h"
#include "files/countfiles.h"
#include "unansweringmount.h"
#include "watchdog.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

class UnansweringMountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogOpensBesideUnansweringMounts_data();
    void dialogOpensBesideUnansweringMounts();
    void startDirectorysDriveIsTheMountAboveIt();
};

void UnansweringMountTest::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting the file system that never answers needs root");
    // A mount namespace of the test's own: nothing else on the machine sees the mounts or waits for them.
    if (::unshare(CLONE_NEWNS) != 0)
        QSKIP(qPrintable(u"no private mount namespace here: "_s + systemReason()));
    QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, qPrintable(systemReason()));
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
    QVERIFY2(!watchdog.stop(), "the dialog waited for a mount that never answers");

    QVERIFY(dialog.isOpen());
    QCOMPARE(dialog.listedDirectory(), start);
    QCOMPARE(dialog.listedFolders(), (QStringList{u"sub"_s, u"within"_s}));
    QCOMPARE(dialog.listedFiles(), QStringList{u"kept"_s});
    // The drive selector offers the mount, read from the mount table without asking the mount.
    QVERIFY(dialog.drives().contains(temp.filePath(u"beside"_s)));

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

    QCOMPARE(volumeOf(disk + u"/a/b"_s), disk);
    QCOMPARE(volumeOf(disk), disk);
    QCOMPARE(volumeOf(bound + u"/b"_s), bound);
    // The folder that holds the mounts lies on the drive that the mount table names for it.
    QCOMPARE(volumeOf(temp.path()), volumeHolding(volumeRoots(systemVolumes()), temp.path()));

    DialogUnderTest dialog(FileDialogKind::Save, disk + u"/a/b"_s);
    QCOMPARE(dialog.currentDrive(), disk);
}

QTEST_MAIN(UnansweringMountTest)
#include "tst_unansweringmount.moc"
