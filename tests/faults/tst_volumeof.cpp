// SPDX-License-Identifier: GPL-3.0-or-later
// The drive of a folder, learnt from the mounts on its path, in a mount namespace of the test's own:
// mounts inside mounts, bind mounts, links into a mount, and paths that need cleaning.
#include "testfiles.h"
#include "ui/filesystem.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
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

class VolumeOfTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driveIsTheMountAboveThePath_data();
    void driveIsTheMountAboveThePath();
};

void VolumeOfTest::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("mounting the test's disks needs root");
    // Nothing else on the machine sees the test's mounts.
    if (::unshare(CLONE_NEWNS) != 0)
        QSKIP(qPrintable(u"no private mount namespace here: "_s + systemReason()));
    QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, qPrintable(systemReason()));
}

void VolumeOfTest::driveIsTheMountAboveThePath_data()
{
    // Paths under the test's folder, which holds: disk (a mount) with a/b/c, a/file and a/inner (a
    // mount of its own) with x/y; bound, a bind mount of disk/a; link, a symbolic link to disk/a;
    // plain/deep, a folder on the folder's own drive.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("drive");

    QTest::newRow("the mount point itself") << u"disk"_s << u"disk"_s;
    QTest::newRow("folders below the mount") << u"disk/a/b/c"_s << u"disk"_s;
    QTest::newRow("a file below the mount") << u"disk/a/file"_s << u"disk"_s;
    QTest::newRow("a mount inside a mount") << u"disk/a/inner/x/y"_s << u"disk/a/inner"_s;
    QTest::newRow("a bind mount of an inner folder") << u"bound/b/c"_s << u"bound"_s;
    QTest::newRow("a link into the mount is where the user sees it") << u"link/b"_s << u"link"_s;
    QTest::newRow("dots and doubled slashes cleaned") << u"disk/a/./b/../b//c/"_s << u"disk"_s;
    QTest::newRow("a folder on the drive of the test's folder") << u"plain/deep"_s << QString();
}

void VolumeOfTest::driveIsTheMountAboveThePath()
{
    QFETCH(QString, path);
    QFETCH(QString, drive);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString top = temp.path();
    QVERIFY(QDir(top).mkpath(u"disk"_s) && QDir(top).mkpath(u"bound"_s) && QDir(top).mkpath(u"plain/deep"_s));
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

    // The test's own folder lies on the drive that the mount table names for it.
    const QString expected =
        drive.isEmpty() ? volumeHolding(volumeRoots(systemVolumes()), top) : top + u'/' + drive;
    QCOMPARE(volumeOf(top + u'/' + path), expected);
}

QTEST_GUILESS_MAIN(VolumeOfTest)
#include "tst_volumeof.moc"
