// SPDX-License-Identifier: GPL-3.0-or-later
// The drive of a folder, learnt from the mounts on its path, in a mount namespace of the test's own:
// mounts inside mounts, bind mounts, links into a mount, and paths that need cleaning.
#include "ownmountnamespace.h"
#include "system/filesystem.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

class VolumeOfTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driveIsTheMountAboveThePath_data();
    void driveIsTheMountAboveThePath();
    void mountAtAnyDepthIsFound_data();
    void mountAtAnyDepthIsFound();
};

void VolumeOfTest::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting the test's disks needs root");
    enterOwnMountNamespace();
}

void VolumeOfTest::driveIsTheMountAboveThePath_data()
{
    // Paths under the test's folder, which holds: disk (a mount) with a/b/c, a/file, a/out (a link
    // to plain) and a/inner (a mount of its own) with x/y; bound, a bind mount of disk/a; link, a symbolic
    // link to disk/a; plain/deep with thirteen folders below it, the last a mount (far) with nine folders q
    // in it.
    QTest::addColumn<QString>("path");
    const QString far = u"plain/deep/p/p/p/p/p/p/p/p/p/p/p/p/far"_s;
    QTest::addColumn<QString>("drive");

    QTest::newRow("the mount point itself") << u"disk"_s << u"disk"_s;
    QTest::newRow("folders below the mount") << u"disk/a/b/c"_s << u"disk"_s;
    QTest::newRow("a file below the mount") << u"disk/a/file"_s << u"disk"_s;
    QTest::newRow("a mount inside a mount") << u"disk/a/inner/x/y"_s << u"disk/a/inner"_s;
    QTest::newRow("a bind mount of an inner folder") << u"bound/b/c"_s << u"bound"_s;
    QTest::newRow("a link into the mount is where the user sees it") << u"link/b"_s << u"link"_s;
    QTest::newRow("a link in the mount that leads back out, to the first drive")
        << u"disk/a/out/deep"_s << u"disk/a/out"_s;
    QTest::newRow("dots and doubled slashes cleaned") << u"disk/a/./b/../b//c/"_s << u"disk"_s;
    QTest::newRow("a folder on the drive of the test's folder") << u"plain/deep"_s << QString();
    QTest::newRow("a mount far down, with many folders above and below it")
        << far + u"/q/q/q/q/q/q/q/q/q"_s << far;
    QTest::newRow("the folder just above that mount") << QFileInfo(far).path() << QString();
}

void VolumeOfTest::driveIsTheMountAboveThePath()
{
    QFETCH(QString, path);
    QFETCH(QString, drive);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString top = temp.path();
    QVERIFY(QDir(top).mkpath(u"disk"_s) && QDir(top).mkpath(u"bound"_s));
    TinyDisk disk(top + u"/disk"_s);
    QVERIFY2(disk.isMounted(), qPrintable(disk.failure()));
    QVERIFY(QDir(top).mkpath(u"disk/a/b/c"_s) && QDir(top).mkpath(u"disk/a/inner"_s));
    QVERIFY(writeFile(top + u"/disk/a/file"_s, "x"));
    TinyDisk inner(top + u"/disk/a/inner"_s);
    QVERIFY2(inner.isMounted(), qPrintable(inner.failure()));
    QVERIFY(QDir(top).mkpath(u"disk/a/inner/x/y"_s));
    QVERIFY2(::mount(QFile::encodeName(top + u"/disk/a"_s).constData(),
                     QFile::encodeName(top + u"/bound"_s).constData(), nullptr, MS_BIND, nullptr) == 0,
             qPrintable(systemReason()));
    const auto unbind =
        qScopeGuard([&] { ::umount2(QFile::encodeName(top + u"/bound"_s).constData(), MNT_DETACH); });
    QVERIFY(QFile::link(top + u"/disk/a"_s, top + u"/link"_s));
    QVERIFY(QFile::link(top + u"/plain"_s, top + u"/disk/a/out"_s));
    const QString farPoint = top + u"/plain/deep/p/p/p/p/p/p/p/p/p/p/p/p/far"_s;
    QVERIFY(QDir().mkpath(farPoint));
    TinyDisk far(farPoint);
    QVERIFY2(far.isMounted(), qPrintable(far.failure()));
    QVERIFY(QDir().mkpath(farPoint + u"/q/q/q/q/q/q/q/q/q"_s));

    // The test's own folder lies on the drive that the mount table names for it.
    const QString expected =
        drive.isEmpty() ? volumeHolding(volumeRoots(systemVolumes()), top) : top + u'/' + drive;
    QCOMPARE(volumeOf(nativeName(top + u'/' + path)), expected);
}

void VolumeOfTest::mountAtAnyDepthIsFound_data()
{
    QTest::addColumn<int>("above");
    QTest::addColumn<int>("below");
    for (const int below : {0, 1, 6}) {
        for (int above = 1; above <= 20; ++above)
            QTest::addRow("%d folders above the mount, %d in it", above, below) << above << below;
    }
}

// The folders above the start directory are asked in halving steps: the mount point is found
// wherever it lies between the root and the start directory.
void VolumeOfTest::mountAtAnyDepthIsFound()
{
    QFETCH(int, above);
    QFETCH(int, below);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString point = temp.path() + u"/f"_s.repeated(above);
    QVERIFY(QDir().mkpath(point));
    TinyDisk disk(point);
    QVERIFY2(disk.isMounted(), qPrintable(disk.failure()));
    const QString start = point + u"/g"_s.repeated(below);
    QVERIFY(QDir().mkpath(start));

    QCOMPARE(volumeOf(nativeName(start)), point);
    QCOMPARE(volumeOf(nativeName(QFileInfo(point).path())),
             volumeHolding(volumeRoots(systemVolumes()), temp.path()));
}

QTEST_GUILESS_MAIN(VolumeOfTest)
#include "tst_volumeof.moc"
