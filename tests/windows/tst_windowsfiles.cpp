// SPDX-License-Identifier: GPL-3.0-or-later
// The count files on Windows: a save replaces the old file whole or leaves it whole, keeps its
// attributes, writes in place a file that a new one could not stand in for, works past 260
// characters, and refuses names Windows can't take and files that Windows locks or protects.
#include "countfiles/countfiles.h"
#include "filetesting.h"
#include "model/tally.h"
#include "system/filesystem.h"
#include "system/systemerror.h"
#include "system/temporaryname.h"
#include "system/windowsfiles.h"

#include <cerrno>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Returns the attributes of the file at path.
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

// What identifies a file apart from its names, and how many names it has.
struct FileIdentity
{
    quint64 index = 0;
    DWORD links = 0;
};

// Returns what identifies the file at path, zeros when it can't be opened.
FileIdentity identity(const QString& path)
{
    const HANDLE file =
        CreateFileW(nativePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!known)
        return {};
    return {quint64(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
            information.nNumberOfLinks};
}

// Returns the access list of the file at path in the security descriptor language, "" if unknown.
QString accessList(const QString& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(nativePath(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return QString();
    wchar_t* text = nullptr;
    QString list;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr))
        list = QString::fromWCharArray(text);
    LocalFree(text);
    LocalFree(descriptor);
    return list;
}

// Gives the file at path an access list of its own, in the security descriptor language, that
// takes nothing from its folder; returns whether it took.
bool setOwnAccessList(const QString& path, const wchar_t* list)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(list, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool set = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                     SetNamedSecurityInfoW(const_cast<wchar_t*>(nativePath(path).c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

// Returns a folder below base whose path is length characters long, made of parts short enough
// for any file system.
QString deepFolder(const QString& base, qsizetype length)
{
    QString path = base;
    for (int part = 0; length - path.size() > 61; ++part)
        path += u'/' + QString(60, QChar(u'a' + part % 26));
    if (length - path.size() >= 2)
        path += u'/' + QString(length - path.size() - 1, u'z');
    return path;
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
    void fileHeldByAnotherProgramIsNamedSoOrWrittenAsItAllows_data();
    void fileHeldByAnotherProgramIsNamedSoOrWrittenAsItAllows();
    void namesWindowsCantTakeAreRefusedBeforeAnythingIsWritten_data();
    void namesWindowsCantTakeAreRefusedBeforeAnythingIsWritten();
    void longPathsAreSavedLoadedAndListed_data();
    void longPathsAreSavedLoadedAndListed();
    void devicesAreRefusedByTheSaveAndTheLoad_data();
    void devicesAreRefusedByTheSaveAndTheLoad();
    void saveWaitsForAnotherWritersLockAndIsRefused_data();
    void saveWaitsForAnotherWritersLockAndIsRefused();
    void hardLinkedFileIsWrittenInPlace();
    void fileWithItsOwnAccessListIsWrittenInPlace();
    void fileWithTheFoldersAccessIsReplaced();
    void writeInPlaceThatFailsPartWaySaysSo();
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
    QTest::newRow("a device") << u"NUL"_s << WindowsNameFault::reserved.arg(u"NUL");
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
        << false << DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE) << DWORD(ERROR_SHARING_VIOLATION);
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

void WindowsFilesTest::fileHeldByAnotherProgramIsNamedSoOrWrittenAsItAllows_data()
{
    QTest::addColumn<QString>("share");      // what the other program lets others do with the file
    QTest::addColumn<bool>("ownAccessList"); // written in place, or replaced
    QTest::addColumn<bool>("allowed");       // whether the holder lets the file be written over
    QTest::newRow("sharing reading and writing, replaced") << u"read-write"_s << false << false;
    QTest::newRow("sharing reading, replaced") << u"read"_s << false << false;
    QTest::newRow("sharing reading and writing, written in place") << u"read-write"_s << true << false;
    QTest::newRow("sharing reading, written in place") << u"read"_s << true << false;
    // A holder that lets others do anything, deleting included, lets the file be written, but
    // Windows replaces no file that is open: the file is written in place.
    QTest::newRow("sharing everything, replaced") << u"read-write-delete"_s << false << true;
    QTest::newRow("sharing everything, written in place") << u"read-write-delete"_s << true << true;
}

void WindowsFilesTest::fileHeldByAnotherProgramIsNamedSoOrWrittenAsItAllows()
{
    QFETCH(QString, share);
    QFETCH(bool, ownAccessList);
    QFETCH(bool, allowed);
    const QString path = m_dir->filePath(u"export.csv"_s);
    const QByteArray oldBytes = "old\r\n";
    QVERIFY(writeFile(path, oldBytes));
    if (ownAccessList)
        QVERIFY(setOwnAccessList(path, L"D:P(A;;FA;;;WD)"));
    const FileIdentity before = identity(path);
    QTemporaryDir signalDir;
    QVERIFY(signalDir.isValid());
    const QString held = signalDir.filePath(u"held"_s);
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationDirPath() + u"/holdfile.exe"_s,
                 {QDir::toNativeSeparators(path), share, QDir::toNativeSeparators(held)});
    const auto release = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(30000);
    });
    QVERIFY2(holder.waitForStarted(30000), qPrintable(holder.errorString()));
    // The holder makes the signal file once it has the file open.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held) || holder.state() == QProcess::NotRunning, 30000);
    QCOMPARE(holder.state(), QProcess::Running);

    const std::optional<FileError> failure = writeCsvExport(path);

    QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"export.csv"_s});
    if (allowed) {
        QVERIFY2(!failure, qPrintable(failure ? failure->reason : QString()));
        QCOMPARE(readFile(path), *csvExportBytes(distinctCounts()));
        QCOMPARE(identity(path).index, before.index);
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->path, path);
    QCOMPARE(failure->reason, u"ほかのプログラムがファイルを使っています"_s);
    QCOMPARE(readFile(path), oldBytes);
}

void WindowsFilesTest::namesWindowsCantTakeAreRefusedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // Each beside a file that Windows would write instead: the stream's file, the name without its
    // dot or space.
    QTest::newRow("a stream of an existing file") << u"old:b"_s << WindowsNameFault::character.arg(u":");
    QTest::newRow("a trailing dot") << u"old."_s << WindowsNameFault::trailing.toString();
    QTest::newRow("a trailing space") << u"old "_s << WindowsNameFault::trailing.toString();
    QTest::newRow("a device with an extension") << u"con.csv"_s << WindowsNameFault::reserved.arg(u"con.csv");
    QTest::newRow("a printer port") << u"LPT1"_s << WindowsNameFault::reserved.arg(u"LPT1");
    QTest::newRow("a port by its superscript")
        << u"com\u00b2.csv"_s << WindowsNameFault::reserved.arg(u"com\u00b2.csv");
    QTest::newRow("a name of 256 characters") << QString(256, u'n') << systemErrorReason(ENAMETOOLONG);
}

void WindowsFilesTest::namesWindowsCantTakeAreRefusedBeforeAnythingIsWritten()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QByteArray oldBytes = "old\r\n";
    QVERIFY(writeFile(m_dir->filePath(u"old"_s), oldBytes));
    for (const WrittenFile& written : writtenFiles) {
        const QString path = m_dir->filePath(name);
        const std::optional<FileError> failure = written.write(path);
        QVERIFY2(failure, written.name);
        QCOMPARE(failure->path, path);
        QCOMPARE(failure->reason, reason);
        QCOMPARE(readFile(m_dir->filePath(u"old"_s)), oldBytes);
        QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"old"_s});
    }
}

void WindowsFilesTest::longPathsAreSavedLoadedAndListed_data()
{
    QTest::addColumn<int>("folderLength"); // of the full path of the file's folder, at least
    QTest::addColumn<int>("pathLength");   // of the full path of the file; 0 for the name "tally"
    QTest::addColumn<QString>("via");      // what the path has between the folder and the name
    QTest::newRow("a folder past 300 characters") << 300 << 0 << QString();
    // Within 260 characters, but not with the temporary name beside it.
    QTest::newRow("a file that the temporary name pushes over") << 245 << 255 << QString();
    // The long form takes the path as it is: "." and ".." must be gone before.
    QTest::newRow("past 300 characters with . and .. in it") << 300 << 0 << u"/./x/.."_s;
}

void WindowsFilesTest::longPathsAreSavedLoadedAndListed()
{
    QFETCH(int, folderLength);
    QFETCH(int, pathLength);
    QFETCH(QString, via);
    const QString folder = deepFolder(m_dir->path(), folderLength);
    QCOMPARE(folder.size(), folderLength);
    QVERIFY(QDir().mkpath(folder + u"/x"_s));
    const QString name = pathLength ? QString(pathLength - folder.size() - 1, u'n') : u"tally"_s;
    QVERIFY(!name.isEmpty());
    const QString path = folder + via + u'/' + name;
    const QString clean = folder + u'/' + name;
    QVERIFY(folder.size() + 1 + QString::fromLatin1(temporaryFileName()).size() > 260);
    QVERIFY(pathLength == 0 || (path.size() == pathLength && path.size() < 260));
    // Windows takes the long form as it is, without resolving "." and ".." (Wine resolves them).
    QCOMPARE(QString::fromStdWString(nativePath(path)), longPathForm(clean));

    for (int save = 0; save < 3; ++save) {
        const std::optional<FileError> error = writeStateFile(path);
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
        QCOMPARE(readFile(clean), stateFileBytes(distinctCounts()));
    }
    QVERIFY(!writeCsvExport(path + u".csv"_s));
    Module1::tally().replaceCounts(CountTable{});
    const std::optional<FileError> loaded = readStateFile(path);
    QVERIFY2(!loaded, qPrintable(loaded ? loaded->reason : QString()));
    QCOMPARE(Module1::tally().counts(), distinctCounts());

    const std::variant<FolderEntries, FolderFault> listed = readFolder(folder);
    QVERIFY(std::holds_alternative<FolderEntries>(listed));
    QCOMPARE(std::get<FolderEntries>(listed).files, (QStringList{name, name + u".csv"_s}));
    QCOMPARE(std::get<FolderEntries>(listed).folders, QStringList{u"x"_s});
}

void WindowsFilesTest::devicesAreRefusedByTheSaveAndTheLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the first serial port") << u"COM1"_s;
    // Windows takes the superscript for the digit, and opens the port.
    QTest::newRow("the first serial port by its superscript") << u"COM\u00b9"_s;
    QTest::newRow("the null device with an extension") << u"nul.txt"_s;
    QTest::newRow("the console, in small letters") << u"con"_s;
}

void WindowsFilesTest::devicesAreRefusedByTheSaveAndTheLoad()
{
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    const QString reason = WindowsNameFault::reserved.arg(name);

    for (const WrittenFile& written : writtenFiles) {
        const std::optional<FileError> failure = written.write(path);
        QVERIFY2(failure, written.name);
        QCOMPARE(failure->reason, reason);
    }
    // The load opens nothing that is no file.
    const std::optional<FileError> failure = readStateFile(path);
    QVERIFY(failure);
    QCOMPARE(failure->path, path);
    QCOMPARE(failure->reason, FileFault::notAFile.toString());
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(directoryEntries(m_dir->path()), QStringList());
}

void WindowsFilesTest::saveWaitsForAnotherWritersLockAndIsRefused_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced") << false;
    // A second name makes the writer write over the file itself.
    QTest::newRow("written in place") << true;
}

void WindowsFilesTest::saveWaitsForAnotherWritersLockAndIsRefused()
{
    QFETCH(bool, inPlace);
    const QString path = m_dir->filePath(u"state"_s);
    const QByteArray old = "another run's table\r\n";
    QVERIFY(writeFile(path, old));
    QStringList entries{u"state"_s};
    if (inPlace) {
        if (!CreateHardLinkW(nativePath(m_dir->filePath(u"other"_s)).c_str(), nativePath(path).c_str(),
                             nullptr))
            QSKIP(
                qPrintable(u"this file system makes no hard links: "_s + windowsErrorReason(GetLastError())));
        entries.prepend(u"other"_s);
    }
    // Another run's writer, in the middle of its write: it holds the file's lock, the byte far past
    // the end of any file.
    const HANDLE other = CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    const auto closeOther = qScopeGuard([other] { CloseHandle(other); });
    OVERLAPPED farPastTheEnd{};
    farPastTheEnd.Offset = 0xffffffff;
    farPastTheEnd.OffsetHigh = 0x7fffffff;
    QVERIFY(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &farPastTheEnd));

    const std::optional<FileError> failure = writeStateFile(path);

    QVERIFY(failure);
    QCOMPARE(failure->path, path);
    QCOMPARE(failure->reason, FileFault::earlierWriteRunning.toString());
    QCOMPARE(readFile(path), old);
    QCOMPARE(directoryEntries(m_dir->path()), entries);
}

void WindowsFilesTest::hardLinkedFileIsWrittenInPlace()
{
    const QString path = m_dir->filePath(u"state"_s);
    const QString other = m_dir->filePath(u"other name"_s);
    QVERIFY(writeFile(path, "old\r\n"));
    if (!CreateHardLinkW(nativePath(other).c_str(), nativePath(path).c_str(), nullptr))
        QSKIP(qPrintable(u"this file system makes no hard links: "_s + windowsErrorReason(GetLastError())));
    const FileIdentity before = identity(path);
    QCOMPARE(before.links, DWORD(2));

    const std::optional<FileError> error = writeStateFile(path);

    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    // Both names still name the one file, which holds the new bytes.
    QCOMPARE(readFile(path), stateFileBytes(distinctCounts()));
    QCOMPARE(readFile(other), stateFileBytes(distinctCounts()));
    QCOMPARE(identity(path).index, before.index);
    QCOMPARE(identity(path).links, DWORD(2));
    QCOMPARE(directoryEntries(m_dir->path()), (QStringList{u"other name"_s, u"state"_s}));
}

void WindowsFilesTest::fileWithItsOwnAccessListIsWrittenInPlace()
{
    const QString path = m_dir->filePath(u"state"_s);
    QVERIFY(writeFile(path, QByteArray(4096, 'o')));
    const QString folders = accessList(path);
    // Everyone may do anything: nothing of the folder's list.
    QVERIFY(setOwnAccessList(path, L"D:P(A;;FA;;;WD)"));
    const QString list = accessList(path);
    if (list == folders)
        QSKIP(qPrintable(u"this system gives the file the same access list as a new one: "_s + list));
    const quint64 index = identity(path).index;

    const std::optional<FileError> error = writeStateFile(path);

    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    // The longer old content is cut to the new length.
    QCOMPARE(readFile(path), stateFileBytes(distinctCounts()));
    QCOMPARE(accessList(path), list);
    QCOMPARE(identity(path).index, index);
    QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"state"_s});
}

void WindowsFilesTest::fileWithTheFoldersAccessIsReplaced()
{
    const QString path = m_dir->filePath(u"state"_s);
    QVERIFY(writeFile(path, "old\r\n"));
    const QString list = accessList(path);
    const quint64 index = identity(path).index;

    QVERIFY(!writeStateFile(path));

    // A new file that gets what the old one had takes its place.
    QCOMPARE(readFile(path), stateFileBytes(distinctCounts()));
    QVERIFY(identity(path).index != index);
    QCOMPARE(accessList(path), list);
    QCOMPARE(directoryEntries(m_dir->path()), QStringList{u"state"_s});
}

void WindowsFilesTest::writeInPlaceThatFailsPartWaySaysSo()
{
    // The runner maps a drive letter to a tiny file system of its own where it can.
    const QString drive = qEnvironmentVariable("QUILMET_SMALL_DRIVE");
    if (drive.isEmpty())
        QSKIP("no small drive to fill: the runner makes one only as root with unshare (util-linux)");
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    QVERIFY(GetDiskFreeSpaceExW(nativePath(drive + u'/').c_str(), &available, nullptr, &total));
    // Never a real disk: the filler below writes until the drive is full.
    if (total.QuadPart > 1 << 20)
        QSKIP(qPrintable(u"%1 is not a small drive: %2 bytes"_s.arg(drive).arg(total.QuadPart)));
    QTemporaryDir dir(drive + u"/write-in-place-XXXXXX"_s);
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(u"export.html"_s);
    const QString other = dir.filePath(u"other name"_s);
    const QByteArray oldBytes = "old\r\n";
    QVERIFY(writeFile(path, oldBytes));
    // Another name makes the save write in place.
    QVERIFY(CreateHardLinkW(nativePath(other).c_str(), nativePath(path).c_str(), nullptr));
    // The rest of the drive filled, so that the new bytes fit only as far as the old file's first block.
    const HANDLE filler = CreateFileW(nativePath(dir.filePath(u"filler"_s)).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(filler != INVALID_HANDLE_VALUE);
    const QByteArray block(512, 'f');
    DWORD written = 0;
    for (int blocks = 0; blocks < 2048; ++blocks) {
        if (!WriteFile(filler, block.data(), DWORD(block.size()), &written, nullptr) || written == 0)
            break;
    }
    CloseHandle(filler);
    const std::optional<QByteArray> newBytes = htmlExportBytes(distinctCounts());
    QVERIFY(newBytes && newBytes->size() > 4096); // more than one page of the file system

    const std::optional<FileError> failure = writeHtmlExport(path);

    QVERIFY(failure);
    QCOMPARE(failure->path, path);
    QCOMPARE(failure->reason, FileFault::mayBeIncomplete.toString().arg(windowsErrorReason(ERROR_DISK_FULL)));
    // What the write got to, in the one file of both names: the NUL that stands for the first byte
    // until the rest is on the disk, then the first of the new bytes; a file the load refuses.
    const std::optional<QByteArray> now = readFile(other);
    QVERIFY(now && now->size() > 1);
    QCOMPARE(now->front(), '\0');
    QVERIFY(newBytes->sliced(1).startsWith(
        now->sliced(1, std::min<qsizetype>(now->size(), newBytes->size()) - 1)));
    const std::optional<FileError> loadFailure = readStateFile(other);
    QVERIFY(loadFailure);
    QCOMPARE(loadFailure->reason, FileFault::unfinishedSave.toString());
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

QTEST_GUILESS_MAIN(WindowsFilesTest)
#include "tst_windowsfiles.moc"
