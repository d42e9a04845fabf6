// Saves and exports onto a full disk: a small tmpfs filled to the last byte.
#include "dialogundertest.h"
#include "files/countfiles.h"

#include <cerrno>
#include <QApplication>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Returns what a command said when it failed, or nothing when it succeeded.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return std::nullopt;
}

// Fills the file system of a directory with one file until a write fails for want of space.
// Returns the error of the failed write, 0 when the file system never filled up.
int fillUp(const QString& path, qint64 limit)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 0;
    const QByteArray block(512, 'f');
    for (qint64 written = 0; written < limit; written += block.size()) {
        errno = 0;
        if (filler.write(block) != block.size())
            return errno;
    }
    return 0;
}

} // namespace

class FullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();

private:
    QTemporaryDir* m_temp = nullptr;
    QString m_mountPoint;
};

void FullDiskTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void FullDiskTest::cleanup()
{
    // A volume left mounted would outlive the test run: it goes even when the test failed.
    if (!m_mountPoint.isEmpty() && run(u"umount"_s, {m_mountPoint}))
        run(u"umount"_s, {u"--lazy"_s, m_mountPoint});
    m_mountPoint.clear();
    delete m_temp;
    m_temp = nullptr;
}

void FullDiskTest::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<FileDialogKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("old");
    // The old files hold another table, so that a new one that got through would show.
    const CountTable other{};
    QTest::newRow("filesave") << FileDialogKind::Save << u"tally.txt"_s << *stateFileBytes(other);
    QTest::newRow("savehtml") << FileDialogKind::Html << u"tally.html"_s << *htmlExportBytes(other);
    QTest::newRow("savecsv") << FileDialogKind::Csv << u"tally.csv"_s << *csvExportBytes(other);
}

void FullDiskTest::failedWriteKeepsTheOldFile()
{
    QFETCH(FileDialogKind, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, old);
    if (::geteuid() != 0)
        QSKIP("mounting the small tmpfs that fills up needs root");
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    const QString disk = QFileInfo(m_temp->path()).canonicalFilePath();
    if (const std::optional<QString> refused =
            run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=64k"_s, u"tmpfs"_s, disk}))
        QSKIP(qPrintable(u"root may not mount a tmpfs here: "_s + *refused));
    m_mountPoint = disk;
    // Filling anything but the small volume would fill the real disk.
    const QStorageInfo volume(disk);
    QCOMPARE(volume.rootPath(), disk);
    QCOMPARE(volume.fileSystemType(), "tmpfs"_ba);

    const QString path = disk + u'/' + name;
    QVERIFY(createFile(path, old));
    QCOMPARE(fillUp(disk + u"/filler"_s, 1 << 20), ENOSPC);
    const QStringList before = directoryEntries(disk);
    Module1::tally().replaceCounts(unchangedCounts());
    MessageBoxAnswerer answerer;

    DialogUnderTest dialog(kind, disk);
    QCOMPARE(dialog.listedDirectory(), disk);
    dialog.typeName(name);
    dialog.pressAction();

    QCOMPARE(answerer.take(),
             QList{exclamationBox(dialog.failureTitle(), dialog.failureText(path, qt_error_string(ENOSPC)))});
    QVERIFY(dialog.isOpen());
    QCOMPARE(fileBytes(path), old);
    // No temporary file of the writer is left beside the old one.
    QCOMPARE(directoryEntries(disk), before);
    QCOMPARE(Module1::tally().counts(), unchangedCounts());
}

QTEST_MAIN(FullDiskTest)
#include "tst_fulldiskfault.moc"
