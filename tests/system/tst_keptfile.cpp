// SPDX-License-Identifier: GPL-3.0-or-later
// A save keeps all the old file had besides its bytes (owner, group, mode, ACL, extended
// attributes, its other names), and whoever may write a file may save it, whoever owns its folder.
#include "countfiles/countfiles.h"
#include "generations.h"
#include "otheruser.h"
#include "testfiles.h"

#include <map>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

constexpr uid_t nobody = 65534;

// All a save could change about a file besides its bytes.
struct FileState
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    std::map<QByteArray, QByteArray> attributes; // the ACLs among them
};

// Returns the state of the file at path, or nothing when it can't be looked at.
std::optional<FileState> stateOf(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat status;
    if (::lstat(file.constData(), &status) != 0)
        return std::nullopt;
    FileState state{status.st_uid, status.st_gid, mode_t(status.st_mode & 07777), status.st_ino, {}};
    QByteArray names(65536, '\0');
    const ssize_t listed = ::llistxattr(file.constData(), names.data(), size_t(names.size()));
    if (listed < 0)
        return errno == ENOTSUP ? std::optional(state) : std::nullopt;
    names.truncate(listed);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t length =
            ::lgetxattr(file.constData(), name.constData(), value.data(), size_t(value.size()));
        if (length < 0)
            return std::nullopt;
        value.truncate(length);
        state.attributes[name] = value;
    }
    return state;
}

// Runs a program to its end; returns what it said when it failed, or nothing.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return program + u": "_s + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + u' ' + arguments.join(u' ') + u": "_s + QString::fromLocal8Bit(process.readAll());
    return std::nullopt;
}

// Sets a file's mode and owner; returns whether both calls succeeded.
bool setModeAndOwner(const QString& path, mode_t mode, uid_t uid, gid_t gid)
{
    const QByteArray file = QFile::encodeName(path);
    return ::chown(file.constData(), uid, gid) == 0 && ::chmod(file.constData(), mode) == 0;
}

// What the old file has besides its bytes.
enum class Dressing { Acl, Attributes, AclAndAttributes, DefaultAclOfTheFolder, SetGroupId, HardLink };

// Where the folder of a save by the other user is, and what in it is whose.
enum class Place {
    UsersFileInRootsFolder,
    RootsFileInStickyTmp,
    OtherUsersFileInOpenFolder,
    OwnFileInWriteOnlyFolder,
    NewFileInDropBox,
    OwnFileInDropBox
};

} // namespace

class KeptFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everythingAboutTheFileIsKept_data();
    void everythingAboutTheFileIsKept();
    void whoMayWriteTheFileMaySaveIt_data();
    void whoMayWriteTheFileMaySaveIt();
    void cleanupTestCase();

private:
    std::optional<OtherUser> m_other; // whom the permission rows save as
};

void KeptFileTest::initTestCase()
{
    Module1::tally().replaceCounts(distinctCounts());
    m_other.emplace();
}

void KeptFileTest::cleanupTestCase()
{
    m_other.reset();
}

void KeptFileTest::everythingAboutTheFileIsKept_data()
{
    QTest::addColumn<bool>("onTmpfs");
    QTest::addColumn<Dressing>("dressing");
    QTest::addColumn<bool>("inPlace"); // whether the file itself is written over
    const std::tuple<const char*, Dressing, bool> dressings[]{
        {"root:group 0600 with ACL user:nobody:rw", Dressing::Acl, false},
        {"user.* attributes", Dressing::Attributes, false},
        {"ACL and user.* attributes", Dressing::AclAndAttributes, false},
        // The new file would get an ACL from the folder that the old one did not have.
        {"no ACL, in a folder with a default ACL", Dressing::DefaultAclOfTheFolder, false},
        {"set-group-ID 02640 of another group", Dressing::SetGroupId, false},
        {"two hard links", Dressing::HardLink, true},
    };
    for (const bool tmpfs : {false, true}) {
        for (const auto& [name, dressing, inPlace] : dressings)
            QTest::addRow("%s, %s", tmpfs ? "tmpfs" : "disk", name) << tmpfs << dressing << inPlace;
    }
}

void KeptFileTest::everythingAboutTheFileIsKept()
{
    QFETCH(bool, onTmpfs);
    QFETCH(Dressing, dressing);
    QFETCH(bool, inPlace);
    if (m_other->missing())
        QSKIP(qPrintable(*m_other->missing()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString dir = temp.filePath(u"folder"_s);
    QVERIFY(QDir(temp.path()).mkdir(u"folder"_s));
    std::optional<TinyDisk> tmpfs;
    if (onTmpfs) {
        tmpfs.emplace(dir);
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(u"root may not mount a tmpfs here: "_s + tmpfs->failure()));
    }
    const QString fileSystem = QString::fromLatin1(QStorageInfo(dir).fileSystemType());
    const QString path = dir + u"/tally"_s;
    QVERIFY(writeFile(path, QByteArray(3000, 'x')));
    QVERIFY(setModeAndOwner(path, dressing == Dressing::SetGroupId ? 02640 : 0600, 0, m_other->gid()));
    QStringList acl{u"-m"_s, u"user:nobody:rw"_s, path};
    QStringList attributes{u"-n"_s, u"user.quilmet.colour"_s, u"-v"_s, u"blue"_s, path};
    std::optional<QString> refused;
    switch (dressing) {
    case Dressing::Acl:
        refused = run(u"setfacl"_s, acl);
        break;
    case Dressing::Attributes:
        refused = run(u"setfattr"_s, attributes);
        break;
    case Dressing::AclAndAttributes:
        refused = run(u"setfacl"_s, acl);
        if (!refused)
            refused = run(u"setfattr"_s, attributes);
        if (!refused)
            refused = run(u"setfattr"_s, {u"-n"_s, u"user.quilmet.empty"_s, path});
        break;
    case Dressing::DefaultAclOfTheFolder:
        refused = run(u"setfacl"_s, {u"-d"_s, u"-m"_s, u"user:nobody:rwx"_s, dir});
        break;
    case Dressing::SetGroupId:
        break;
    case Dressing::HardLink:
        QCOMPARE(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(dir + u"/other"_s).constData()), 0);
        break;
    }
    if (refused)
        QSKIP(qPrintable(fileSystem + u" here takes no such attribute (acl and attr packages?): "_s +
                         *refused));
    const std::optional<FileState> before = stateOf(path);
    QVERIFY(before);
    if (dressing == Dressing::Acl || dressing == Dressing::AclAndAttributes)
        QVERIFY(before->attributes.contains("system.posix_acl_access"));
    // A umask that would take bits away: kept all the same.
    const mode_t umask = ::umask(077);

    const std::optional<FileError> error = writeStateFile(nativeName(path));
    ::umask(umask);

    QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
    const QByteArray saved = *stateFileBytes(distinctCounts());
    QCOMPARE(readFile(path), saved);
    const std::optional<FileState> after = stateOf(path);
    QVERIFY(after);
    QCOMPARE(after->uid, before->uid);
    QCOMPARE(after->gid, before->gid);
    QCOMPARE(after->mode, before->mode);
    QCOMPARE(after->attributes, before->attributes);
    // Where a new file can carry all of it, the old one is replaced whole; where not, written over.
    QCOMPARE(after->inode == before->inode, inPlace);
    QStringList names{u"tally"_s};
    if (dressing == Dressing::HardLink) {
        names.prepend(u"other"_s);
        QCOMPARE(readFile(dir + u"/other"_s), saved);
    }
    QCOMPARE(directoryEntries(dir), names);
}

void KeptFileTest::whoMayWriteTheFileMaySaveIt_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("inPlace");
    // The file may be written, its folder not: a new file could not be made or renamed over it.
    QTest::newRow("the user's 0644 file in root's 0755 folder") << Place::UsersFileInRootsFolder << true;
    QTest::newRow("root's 0666 file in the sticky /tmp") << Place::RootsFileInStickyTmp << true;
    // A new file would be the user's: the owner and group would change.
    QTest::newRow("nobody's 0666 file in a 0777 folder") << Place::OtherUsersFileInOpenFolder << true;
    // The folder can't be read, only searched and written: the replace goes on all the same.
    QTest::newRow("the user's file in the user's 0311 folder") << Place::OwnFileInWriteOnlyFolder << false;
    QTest::newRow("a new file in root's 1733 drop box") << Place::NewFileInDropBox << false;
    QTest::newRow("the user's 0600 file in root's 1733 drop box") << Place::OwnFileInDropBox << false;
}

void KeptFileTest::whoMayWriteTheFileMaySaveIt()
{
    QFETCH(Place, place);
    QFETCH(bool, inPlace);
    if (m_other->missing())
        QSKIP(qPrintable(*m_other->missing()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The other user passes through the test's folder to the one the file is in.
    QVERIFY(setModeAndOwner(temp.path(), 0755, 0, 0));
    QString dir = temp.filePath(u"folder"_s);
    QVERIFY(QDir(temp.path()).mkdir(u"folder"_s));
    QString path = dir + u"/tally"_s;
    const QByteArray old(3000, 'x');
    std::optional<QTemporaryFile> inTmp;
    switch (place) {
    case Place::UsersFileInRootsFolder:
        QVERIFY(setModeAndOwner(dir, 0755, 0, 0));
        QVERIFY(writeFile(path, old) && setModeAndOwner(path, 0644, m_other->uid(), m_other->gid()));
        break;
    case Place::RootsFileInStickyTmp: {
        struct stat tmp;
        QCOMPARE(::stat("/tmp", &tmp), 0);
        if (!(tmp.st_mode & S_ISVTX) || tmp.st_uid != 0)
            QSKIP("/tmp here is not root's sticky folder");
        inTmp.emplace(u"/tmp/quilmet-kept-XXXXXX"_s);
        QVERIFY(inTmp->open());
        QCOMPARE(inTmp->write(old), qint64(old.size()));
        inTmp->close();
        dir = u"/tmp"_s;
        path = inTmp->fileName();
        QVERIFY(setModeAndOwner(path, 0666, 0, 0));
        break;
    }
    case Place::OtherUsersFileInOpenFolder:
        QVERIFY(setModeAndOwner(dir, 0777, 0, 0));
        QVERIFY(writeFile(path, old) && setModeAndOwner(path, 0666, nobody, nobody));
        break;
    case Place::OwnFileInWriteOnlyFolder:
        QVERIFY(writeFile(path, old) && setModeAndOwner(path, 0644, m_other->uid(), m_other->gid()));
        QVERIFY(setModeAndOwner(dir, 0311, m_other->uid(), m_other->gid()));
        break;
    case Place::NewFileInDropBox:
        QVERIFY(setModeAndOwner(dir, 01733, 0, 0));
        break;
    case Place::OwnFileInDropBox:
        QVERIFY(writeFile(path, old) && setModeAndOwner(path, 0600, m_other->uid(), m_other->gid()));
        QVERIFY(setModeAndOwner(dir, 01733, 0, 0));
        break;
    }
    const std::optional<FileState> before = stateOf(path);

    constexpr int generation = 7;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"setpriv"_s, m_other->setprivArguments({QString::fromUtf8(SAVELOOP), path,
                                                         QString::number(generation), u"once"_s}));
    QVERIFY(child.waitForFinished(30000));
    const QByteArray said = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());

    QCOMPARE(readFile(path), stateFileBytes(generationCounts(generation)));
    const std::optional<FileState> after = stateOf(path);
    QVERIFY(after);
    if (before) {
        QCOMPARE(after->uid, before->uid);
        QCOMPARE(after->gid, before->gid);
        QCOMPARE(after->mode, before->mode);
        QCOMPARE(after->inode == before->inode, inPlace);
    } else {
        QCOMPARE(after->uid, m_other->uid());
    }
    // Nothing of the writer's is left beside it (the shared /tmp holds the files of others too).
    if (place != Place::RootsFileInStickyTmp)
        QCOMPARE(directoryEntries(dir), QStringList{u"tally"_s});
}

QTEST_GUILESS_MAIN(KeptFileTest)
#include "tst_keptfile.moc"
