// Writing the state file and both exports to disk: the old file is replaced whole or left whole.
#include "filetesting.h"

#include <cerrno>
#include <map>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace quilmet;
using namespace quilmet::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Returns every entry below dir with its content, so that any change to them shows.
std::map<QString, QByteArray> snapshot(const QString& dir)
{
    std::map<QString, QByteArray> entries;
    // Hidden and system entries are listed too, so a dot-named temporary file that a write leaves
    // behind shows as an extra key.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A directory gets a fixed marker and a file that can't be opened gets "?", so both still
        // count as entries and their appearing or vanishing changes the map.
        entries[path] = it.fileInfo().isDir()            ? "(directory)"
                        : file.open(QIODevice::ReadOnly) ? file.readAll()
                                                         : "?";
    }
    return entries;
}

// The ways a write is made to fail. The first four need only a suitable path; the last three need
// a tiny disk mounted over the test's directory.
enum class Failure {
    TargetIsDirectory,
    MissingDirectory,
    EmptyName,
    RefusedName,
    ReadOnlyDisk,
    NewFileOnReadOnlyDisk,
    FullDisk
};

} // namespace

// Runs each check for every entry of writtenFiles, picked by its index in the data row. A check
// compares snapshots of a temporary directory, then makes sure that writing left the program's
// tally as init() set it.
class FileWritesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void writeReplacesAnOldLongerFileWithTheBytes_data();
    void writeReplacesAnOldLongerFileWithTheBytes();
    void failedWriteLeavesEverythingAsItWas_data();
    void failedWriteLeavesEverythingAsItWas();

private:
    // Optional so that init() can put a new directory in its place for each row.
    std::optional<QTemporaryDir> m_dir;
};

void FileWritesTest::init()
{
    // Qt Test calls init() before each data row. Replacing the directory deletes the one of the
    // row before, so no row meets another's files.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    setTally(distinctCounts());
}

void FileWritesTest::writeReplacesAnOldLongerFileWithTheBytes_data()
{
    QTest::addColumn<int>("file");
    for (int i = 0; i < int(writtenFiles.size()); ++i)
        QTest::newRow(writtenFiles[i].name) << i;
}

void FileWritesTest::writeReplacesAnOldLongerFileWithTheBytes()
{
    QFETCH(int, file);
    const WrittenFile& written = writtenFiles[file];
    // Neither a name nor an extension marks the file: it is used as given.
    const QString path = m_dir->filePath(u"counts.old"_s);
    // The old file is one repeated letter: a write that only overwrote its beginning would leave a
    // tail of x bytes and fail the comparison.
    QVERIFY(writeFile(path, QByteArray(20000, 'x')));
    const std::optional<QByteArray> expected = written.bytes(distinctCounts());
    QVERIFY(expected);

    // The write returns an optional error, so an empty result means success.
    QVERIFY(!written.write(path));
    const auto first = snapshot(m_dir->path());
    // The second write replaces a file the program itself wrote, where the first replaced a
    // foreign one. Both must end in the same bytes.
    QVERIFY(!written.write(path));

    const auto second = snapshot(m_dir->path());
    // The expected map has a single entry, so this checks the content and also that no temporary
    // or backup file stays beside it.
    QCOMPARE(first, (std::map<QString, QByteArray>{{path, *expected}}));
    QCOMPARE(second, first);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

void FileWritesTest::failedWriteLeavesEverythingAsItWas_data()
{
    QTest::addColumn<int>("file");
    QTest::addColumn<Failure>("failure");

    const std::pair<const char*, Failure> failures[]{
        {"the path names a directory", Failure::TargetIsDirectory},
        {"missing directory", Failure::MissingDirectory},
        {"empty name, the path ends in the separator", Failure::EmptyName},
        {"a name the file system refuses", Failure::RefusedName},
        {"read-only disk", Failure::ReadOnlyDisk},
        {"new file on a read-only disk", Failure::NewFileOnReadOnlyDisk},
        {"full disk", Failure::FullDisk},
    };
    // Three files times seven failures give 21 rows, with names such as "CSV export, full disk".
    for (int i = 0; i < int(writtenFiles.size()); ++i) {
        for (const auto& [name, failure] : failures)
            QTest::addRow("%s, %s", writtenFiles[i].name, name) << i << failure;
    }
}

// Prepares an old file, then turns the path or the disk into one that can't be written, and
// compares the directory before and after the attempt.
void FileWritesTest::failedWriteLeavesEverythingAsItWas()
{
    QFETCH(int, file);
    QFETCH(Failure, failure);
    const QString dir = m_dir->path();
    const QByteArray oldBytes = "the old file\r\n";
    QVERIFY(writeFile(m_dir->filePath(u"old"_s), oldBytes));
    QString path = m_dir->filePath(u"old"_s);
#ifndef Q_OS_WIN
    // Declared outside the switch so that the disk object lives until the last snapshot is
    // compared.
    std::optional<TinyDisk> disk;
#endif
    switch (failure) {
    case Failure::TargetIsDirectory:
        path = m_dir->filePath(u"directory"_s);
        QVERIFY(QDir(dir).mkdir(u"directory"_s));
        // With a file inside, the snapshot also shows whether the directory's content survived the
        // attempt.
        QVERIFY(writeFile(m_dir->filePath(u"directory/inside"_s), oldBytes));
        break;
    case Failure::MissingDirectory:
        path = m_dir->filePath(u"missing/old"_s);
        break;
    case Failure::EmptyName:
        path = dir + u'/';
        break;
    case Failure::RefusedName:
        // 300 characters exceed the 255 that common file systems allow for one name.
        path = m_dir->filePath(QString(300, u'n'));
        break;
    case Failure::ReadOnlyDisk:
    case Failure::NewFileOnReadOnlyDisk:
    case Failure::FullDisk:
#ifdef Q_OS_WIN
        QSKIP("Windows mounts no tiny file system; the Windows program test fills one through Wine");
#else
        // Root writes past any permission, so only a disk that takes nothing stops it.
        if (::geteuid() != 0)
            QSKIP(
                "mounting a tiny file system needs root, and without it nothing fills up or stays read-only");
        disk.emplace(dir);
        if (!disk->isMounted())
            QSKIP(qPrintable(u"cannot mount a tiny file system: "_s + disk->failure()));
        // The mount hides the old file written above, so it is written again on the tiny disk.
        // This has to come before the disk is filled or made read-only, or the preparation itself
        // would fail.
        QVERIFY(writeFile(path, oldBytes));
        if (failure == Failure::NewFileOnReadOnlyDisk)
            path = m_dir->filePath(u"new"_s);
        if (failure != Failure::FullDisk) {
            QVERIFY(disk->makeReadOnly());
        } else {
            // The error that stopped the filling must be ENOSPC; another one would mean that the
            // disk isn't known to be full.
            QCOMPARE(disk->fill(), ENOSPC);
        }
#endif
        break;
    }
    // Taken after the fault is in place, so that what the preparation left on the disk counts as
    // the state before.
    const auto before = snapshot(dir);

    const std::optional<FileError> error = writtenFiles[file].write(path);

    QVERIFY(error);
    // The error names the path exactly as it was passed in, even one that ends in the separator.
    QCOMPARE(error->path, path);
    QVERIFY(!error->reason.isEmpty());
    QCOMPARE(snapshot(dir), before);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

QTEST_APPLESS_MAIN(FileWritesTest)
#include "tst_filewrites.moc"
