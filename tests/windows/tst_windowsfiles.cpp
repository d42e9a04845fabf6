// SPDX-License-Identifier: GPL-3.0-or-later
// The count files on Windows: a save keeps the old file's attributes, and files that Windows locks or
// protects are refused with the old file whole.
#include "files/countfiles.h"
#include "files/systemerror.h"
#include "files/windowsfiles.h"
#include "model/tally.h"
#include "testfiles.h"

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
    Module1::tally().replaceCounts(distinctCounts());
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
