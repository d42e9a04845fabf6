// Saves and exports onto a full disk: a small tmpfs filled to the last byte.
#include "dialogundertest.h"
#include "files/countfiles.h"
#include "files/systemerror.h"

#include <cerrno>
#include <QApplication>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

class FullDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();

private:
    std::optional<QTemporaryDir> m_temp;
    std::optional<TinyDisk> m_disk;
};

void FullDiskTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void FullDiskTest::cleanup()
{
    // A volume left mounted would outlive the test run: it goes even when the test failed.
    m_disk.reset();
    m_temp.reset();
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
    m_temp.emplace();
    QVERIFY(m_temp->isValid());
    const QString disk = QFileInfo(m_temp->path()).canonicalFilePath();
    m_disk.emplace(disk);
    if (!m_disk->isMounted())
        QSKIP(qPrintable(u"root may not mount a tmpfs here: "_s + m_disk->failure()));
    // Filling anything but the small volume would fill the real disk.
    const QStorageInfo volume(disk);
    QCOMPARE(volume.rootPath(), disk);
    QCOMPARE(volume.fileSystemType(), "tmpfs"_ba);

    const QString path = disk + u'/' + name;
    QVERIFY(writeFile(path, old));
    QCOMPARE(m_disk->fill(), ENOSPC);
    const QStringList before = directoryEntries(disk);
    Module1::tally().replaceCounts(distinctCounts());
    MessageBoxAnswerer answerer;

    DialogUnderTest dialog(kind, disk);
    QCOMPARE(dialog.listedDirectory(), disk);
    dialog.typeName(name);
    dialog.pressAction();

    QCOMPARE(answerer.take(),
             QList{exclamationBox(dialog.failureTitle(), dialog.failureText(path, systemErrorReason(ENOSPC)))});
    QVERIFY(dialog.isOpen());
    QCOMPARE(readFile(path), old);
    // No temporary file of the writer is left beside the old one.
    QCOMPARE(directoryEntries(disk), before);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

QTEST_MAIN(FullDiskTest)
#include "tst_fulldiskfault.moc"
