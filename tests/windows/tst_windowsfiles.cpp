// SPDX-License-Identifier: GPL-3.0-or-later
// The count files on Windows: a save replaces the old file whole or leaves it whole, keeps its
// attributes, and refuses files that Windows locks or protects.
#include "files/countfiles.h"
#include "files/systemerror.h"
#include "files/windowsfiles.h"
#include "filetesting.h"
#include "model/tally.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

DWORD attributes(const QString& path)
{
    return GetFileAttributesW(nativePath(path).c_str());
}

// Opens a file as another program would while it holds it: with no sharing for writers.
HANDLE holdFile(const QString& path, DWORD share)
{
    return CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

class WindowsFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void longestNamesAreSavedAgainAndAgain_data();
    void longestNamesAreSavedAgainAndAgain();
    void failedWriteLeavesEverythingAsItWas_data();
    void failedWriteLeavesEverythingAsItWas();

    void saveKeepsTheOldFilesAttributes_data();
    void saveKeepsTheOldFilesAttributes();
    void protectedOrHeldFileIsRefusedAndKept_data();
    void protectedOrHeldFileIsRefusedAndKept();
    void loadOfAFileBeingWrittenIsRefused();
    void reasonsAreJapaneseOrTheSystems_data();
    void reasonsAreJapaneseOrTheSystems();

private:
    std::optional<QTemporaryDir> m_dir;
};

void WindowsFilesTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    setTally(distinctCounts());
}

void WindowsFilesTest::longestNamesAreSavedAgainAndAgain_data()
{
    QTest::addColumn<QString>("name");
    // The temporary name beside it is of its own fixed length, whatever the target's.
    QTest::newRow("250 characters") << QString(250, u'n');
    QTest::newRow("85 Japanese characters, 255 bytes in UTF-8") << QString(85, u'あ');
}

void WindowsFilesTest::longestNamesAreSavedAgainAndAgain()
{
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    for (int save = 0; save < 3; ++save) {
        Module1::tally().replaceCounts(save % 2 ? distinctCounts() : CountTable{});
        const std::optional<FileError> error = writeStateFile(path);
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
        QCOMPARE(readFile(path), stateFileBytes(Module1::tally().counts()));
        QCOMPARE(directoryEntries(m_dir->path()), QStringList{name});
    }
}

void WindowsFilesTest::failedWriteLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("name"); // below the test's folder
    QTest::addColumn<QString>("reason");
    const QString notAFile = FileFault::notAFile.toString();
    QTest::newRow("the path names a folder") << u"folder"_s << notAFile;
    QTest::newRow("empty name, the path ends in the separator") << u"folder/"_s << notAFile;
    QTest::newRow("missing folder") << u"missing/old"_s << windowsErrorReason(ERROR_PATH_NOT_FOUND);
    QTest::newRow("a device") << u"NUL"_s << notAFile;
}

void WindowsFilesTest::failedWriteLeavesEverythingAsItWas()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    QVERIFY(writeFile(m_dir->filePath(u"folder/inside"_s), "the old file\r\n"));
    const QString path = m_dir->filePath(name);

    const std::optional<FileError> error = writeStateFile(path);

    QVERIFY(error);
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, reason);
    QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"folder"_s});
    QCOMPARE(directoryEntries(m_dir->filePath(u"folder"_s)), QStringList{u"inside"_s});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void WindowsFilesTest::saveKeepsTheOldFilesAttributes_data()
{
    QTest::addColumn<DWORD>("kept");
    QTest::newRow("hidden") << DWORD(FILE_ATTRIBUTE_HIDDEN);
    QTest::newRow("hidden and system") << DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

void WindowsFilesTest::saveKeepsTheOldFilesAttributes()
{
    QFETCH(DWORD, kept);
    const QString path = m_dir->filePath(u"state"_s);
    QVERIFY(writeFile(path, "old\r\n"));
    QVERIFY(SetFileAttributesW(nativePath(path).c_str(), kept));

    QVERIFY(!writeStateFile(path));

    QCOMPARE(attributes(path) & kept, kept);
    QCOMPARE(readFile(path), stateFileBytes(distinctCounts()));
    QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"state"_s});
}

void WindowsFilesTest::protectedOrHeldFileIsRefusedAndKept_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<DWORD>("share"); // how another program holds the file; 0 when none does
    QTest::addColumn<DWORD>("error");
    QTest::newRow("read-only file") << true << DWORD(0) << DWORD(ERROR_ACCESS_DENIED);
    QTest::newRow("held open by another program, which lets no one delete it")
        << false << DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE) << DWORD(0);
}

void WindowsFilesTest::protectedOrHeldFileIsRefusedAndKept()
{
    QFETCH(bool, readOnly);
    QFETCH(DWORD, share);
    QFETCH(DWORD, error);
    const QString path = m_dir->filePath(u"state"_s);
    const QByteArray oldBytes = "old\r\n";
    QVERIFY(writeFile(path, oldBytes));
    if (readOnly)
        QVERIFY(SetFileAttributesW(nativePath(path).c_str(), FILE_ATTRIBUTE_READONLY));
    // A holder that shares reading and writing but not deleting: the file can't be replaced.
    HANDLE held = share ? holdFile(path, share) : INVALID_HANDLE_VALUE;
    QVERIFY(!share || held != INVALID_HANDLE_VALUE);

    const std::optional<FileError> failure = writeStateFile(path);

    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    SetFileAttributesW(nativePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    QVERIFY(failure);
    QCOMPARE(failure->path, path);
    if (error)
        QCOMPARE(failure->reason, windowsErrorReason(error));
    QVERIFY(!failure->reason.isEmpty());
    QCOMPARE(readFile(path), oldBytes);
    QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"state"_s});
}

void WindowsFilesTest::loadOfAFileBeingWrittenIsRefused()
{
    const QString path = m_dir->filePath(u"state"_s);
    QVERIFY(writeFile(path, *stateFileBytes(CountTable{})));
    // A writer that lets others read: the load, which lets no one write meanwhile, can't open it.
    HANDLE writer = holdFile(path, FILE_SHARE_READ);
    QVERIFY(writer != INVALID_HANDLE_VALUE);

    const std::optional<FileError> failure = readStateFile(path);

    CloseHandle(writer);
    QVERIFY(failure);
    QCOMPARE(failure->reason, windowsErrorReason(ERROR_SHARING_VIOLATION));
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void WindowsFilesTest::reasonsAreJapaneseOrTheSystems_data()
{
    QTest::addColumn<DWORD>("error");
    QTest::addColumn<QString>("reason"); // empty: the system's own text, whatever it is
    QTest::newRow("disk full") << DWORD(ERROR_DISK_FULL) << u"ディスクに空きがありません"_s;
    QTest::newRow("no file") << DWORD(ERROR_FILE_NOT_FOUND) << u"ファイルまたはフォルダーがありません"_s;
    QTest::newRow("no folder") << DWORD(ERROR_PATH_NOT_FOUND) << u"ファイルまたはフォルダーがありません"_s;
    QTest::newRow("access denied") << DWORD(ERROR_ACCESS_DENIED) << u"アクセスが許可されていません"_s;
    QTest::newRow("in use") << DWORD(ERROR_SHARING_VIOLATION)
                            << u"ほかのプログラムがファイルを使っています"_s;
    QTest::newRow("no medium") << DWORD(ERROR_NOT_READY) << u"デバイスの準備ができていません"_s;
    QTest::newRow("any other") << DWORD(ERROR_INVALID_FUNCTION) << QString();
}

void WindowsFilesTest::reasonsAreJapaneseOrTheSystems()
{
    QFETCH(DWORD, error);
    QFETCH(QString, reason);

    const QString given = windowsErrorReason(error);

    if (!reason.isEmpty())
        QCOMPARE(given, reason);
    QVERIFY(!given.isEmpty());
    // Never a bare number, and never with the line end FormatMessage puts after its text.
    QVERIFY(!given.endsWith(u'\n') && given != QString::number(error));
}

QTEST_APPLESS_MAIN(WindowsFilesTest)
#include "tst_windowsfiles.moc"
