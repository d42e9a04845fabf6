// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links in a sticky folder that anyone may write, planted there by another user: the save
// follows them only as Linux does where its protection is on, and the load opens them through Linux.
#include "countfiles/countfiles.h"
#include "filetesting.h"
#include "otheruser.h"
#include "system/systemerror.h"

#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Who owns the link, or the folder it is in.
enum class Owner { User, Other };

} // namespace

class SharedFolderLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void saveFollowsALinkOnlyAsLinuxWould_data();
    void saveFollowsALinkOnlyAsLinuxWould();
    void loadOpensTheLinkThroughLinux();

private:
    // Makes the folder with the mode and owner, and in it a link named tally to the target, of the
    // owner given; returns the link's path.
    QByteArray plantLink(int mode, Owner folderOwner, Owner linkOwner, const QByteArray& target);
    uid_t uidOf(Owner owner) const { return owner == Owner::User ? ::geteuid() : m_otherUser->uid(); }

    std::optional<OtherUser> m_otherUser;
    std::optional<QTemporaryDir> m_temp;
    QByteArray m_home;     // the user's own folder, where the links lead
    QByteArray m_shared;   // the folder the links are in
    QByteArray m_precious; // a file of the user's, in his own folder
};

void SharedFolderLinksTest::initTestCase()
{
    m_otherUser.emplace();
    setTally(distinctCounts());
}

void SharedFolderLinksTest::cleanupTestCase()
{
    m_otherUser.reset();
}

void SharedFolderLinksTest::init()
{
    if (const std::optional<QString> why = m_otherUser->missing())
        QSKIP(qPrintable(*why));
    m_temp.emplace();
    QVERIFY(m_temp->isValid());
    const QByteArray temp = QFile::encodeName(QFileInfo(m_temp->path()).canonicalFilePath());
    QCOMPARE(::chmod(temp.constData(), 0755), 0);
    m_home = temp + "/home";
    m_shared = temp + "/shared";
    m_precious = m_home + "/precious.txt";
    QCOMPARE(::mkdir(m_home.constData(), 0700), 0);
    QVERIFY(writeNativeFile(m_precious, "the user's own file\n"));
}

QByteArray SharedFolderLinksTest::plantLink(int mode, Owner folderOwner, Owner linkOwner,
                                            const QByteArray& target)
{
    const QByteArray link = m_shared + "/tally";
    if (::mkdir(m_shared.constData(), 0700) != 0 || ::symlink(target.constData(), link.constData()) != 0 ||
        ::lchown(link.constData(), uidOf(linkOwner), gid_t(-1)) != 0 ||
        ::chown(m_shared.constData(), uidOf(folderOwner), gid_t(-1)) != 0 ||
        ::chmod(m_shared.constData(), mode_t(mode)) != 0)
        return {};
    return link;
}

void SharedFolderLinksTest::saveFollowsALinkOnlyAsLinuxWould_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Owner>("folderOwner");
    QTest::addColumn<Owner>("linkOwner");
    QTest::addColumn<bool>("leadsNowhere");
    QTest::addColumn<bool>("throughFolder"); // a link to the user's folder, the file named below it
    QTest::addColumn<bool>("followed");
    // A planted link would have the user overwrite or make a file of his own.
    QTest::newRow("another user's, sticky folder anyone may write")
        << 01777 << Owner::User << Owner::Other << false << false << false;
    QTest::newRow("another user's to no file, sticky folder anyone may write")
        << 01777 << Owner::User << Owner::Other << true << false << false;
    QTest::newRow("the folder owner's") << 01777 << Owner::Other << Owner::Other << false << false << true;
    QTest::newRow("the user's own") << 01777 << Owner::User << Owner::User << false << false << true;
    QTest::newRow("the user's own to no file")
        << 01777 << Owner::User << Owner::User << true << false << true;
    // A folder's link the same, whatever the system's setting: another user's link to the user's
    // folder would have him overwrite or make a file in it.
    QTest::newRow("another user's to a folder, sticky folder anyone may write")
        << 01777 << Owner::User << Owner::Other << false << true << false;
    QTest::newRow("another user's to a folder, to no file, sticky folder anyone may write")
        << 01777 << Owner::User << Owner::Other << true << true << false;
    QTest::newRow("the user's own to a folder")
        << 01777 << Owner::User << Owner::User << true << true << true;
    QTest::newRow("another user's to a folder, folder anyone may write, not sticky")
        << 0777 << Owner::User << Owner::Other << false << true << true;
    // Everywhere else, links are followed as they always were.
    QTest::newRow("another user's, folder anyone may write, not sticky")
        << 0777 << Owner::User << Owner::Other << false << false << true;
    QTest::newRow("another user's, sticky folder that only its group may write")
        << 01775 << Owner::User << Owner::Other << false << false << true;
}

void SharedFolderLinksTest::saveFollowsALinkOnlyAsLinuxWould()
{
    QFETCH(int, mode);
    QFETCH(Owner, folderOwner);
    QFETCH(Owner, linkOwner);
    QFETCH(bool, leadsNowhere);
    QFETCH(bool, throughFolder);
    QFETCH(bool, followed);
    const QByteArray target = leadsNowhere ? m_home + "/made.txt" : m_precious;
    const QByteArray link = plantLink(mode, folderOwner, linkOwner, throughFolder ? m_home : target);
    QVERIFY(!link.isEmpty());
    const QByteArray path = throughFolder ? link + target.sliced(m_home.size()) : link;
    const QStringList homeBefore = directoryEntries(QFile::decodeName(m_home));
    const QStringList sharedBefore = directoryEntries(QFile::decodeName(m_shared));

    const std::optional<FileError> error = writeStateFile(path);

    // The link stays a link, whatever happened.
    QCOMPARE(directoryEntries(QFile::decodeName(m_shared)), sharedBefore);
    QCOMPARE(QFileInfo(QFile::decodeName(link)).symLinkTarget(),
             QFile::decodeName(throughFolder ? m_home : target));
    if (followed) {
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
        QCOMPARE(readNativeFile(target), stateFileBytes(distinctCounts()));
    } else {
        QVERIFY(error);
        QCOMPARE(error->path, QFile::decodeName(path));
        QCOMPARE(error->reason, systemErrorReason(EACCES));
        QCOMPARE(directoryEntries(QFile::decodeName(m_home)), homeBefore);
        QCOMPARE(readNativeFile(m_precious), "the user's own file\n"_ba);
    }
}

void SharedFolderLinksTest::loadOpensTheLinkThroughLinux()
{
    QVERIFY(writeNativeFile(m_precious, *stateFileBytes(distinctCounts())));
    const QByteArray link = plantLink(01777, Owner::User, Owner::Other, m_precious);
    QVERIFY(!link.isEmpty());
    const std::optional<QByteArray> protection = readNativeFile("/proc/sys/fs/protected_symlinks");
    QVERIFY(protection);
    setTally(CountTable{});

    const std::optional<FileError> error = readStateFile(link);

    // No resolution of the program's own: the link is followed exactly where Linux follows it.
    if (protection->trimmed() == "0") {
        QVERIFY2(!error, qPrintable(error ? error->reason : QString()));
        QCOMPARE(Module1::tally().counts(), distinctCounts());
    } else {
        QVERIFY(error);
        QCOMPARE(error->reason, systemErrorReason(EACCES));
        QCOMPARE(Module1::tally().counts(), CountTable{});
    }
}

QTEST_APPLESS_MAIN(SharedFolderLinksTest)
#include "tst_sharedfolderlinks.moc"
