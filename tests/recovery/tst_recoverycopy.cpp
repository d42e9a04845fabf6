// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery copy: its names and folder, which copies are kept, its writes and its reading of
// the copy an earlier run left.
#include "filetesting.h"
#include "recovery/recoverycopy.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#ifndef Q_OS_WIN
#include <sched.h>
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

Q_DECLARE_METATYPE(std::optional<quilmet::FileError>)

namespace {

const QString ownName = u"20261220-120000-000-500.txt"_s;

// The moment the tables of names take for now.
const QDateTime tableNow(QDate(2026, 12, 31), QTime(0, 0), QTimeZone::utc());

// Files of a folder: names and their bytes.
using Files = QList<std::pair<QString, QByteArray>>;

// Returns copy names of distinct starts, the oldest first: one a second from 2026-01-01.
QStringList namesOfStarts(int count)
{
    QStringList names;
    const QDateTime first(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i)
        names.append(recoveryCopyName(first.addSecs(i), 1000 + i));
    return names;
}

// Returns a table with one count set.
CountTable oneCount(int cell, std::int16_t count)
{
    CountTable counts{};
    counts[cell] = count;
    return counts;
}

// Returns a table told by a number: 0 a fresh run's, each other number its own.
CountTable tableNumber(int number)
{
    return number == 0 ? CountTable{} : oneCount(number % cellCount, std::int16_t(number));
}

// Copies newest first, each a number of tableNumber, or -1 for a damaged copy.
QList<ReadCopy> readCopies(const QList<int>& tables)
{
    QList<ReadCopy> copies;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        copies.append({u"copy %1"_s.arg(i),
                       tables[i] < 0 ? std::nullopt : std::optional<CountTable>(tableNumber(tables[i]))});
    }
    return copies;
}

// A state folder that can't be written, as a row's fault says: a file where the folder would be, a
// full tiny disk, or a read-only one; on the disks an earlier run's copy can stand first.
struct UnwritableFolder
{
    QTemporaryDir temp;
    QString folder = temp.filePath(u"file/quilmet"_s);
#ifndef Q_OS_WIN
    std::optional<TinyDisk> disk;
#endif

    // Makes the fault, with earlier in the folder where it is given; returns why the row can't run
    // here, or nothing.
    std::optional<QString> make(const QString& fault, const std::optional<QByteArray>& earlier = {})
    {
        if (!temp.isValid() || !writeFile(temp.filePath(u"file"_s), "not a folder"))
            qFatal("making the test's folder");
        if (fault == u"file"_s)
            return std::nullopt;
#ifndef Q_OS_WIN
        if (::geteuid() != 0)
            return u"mounting a tiny disk needs root"_s;
        if (!QDir().mkpath(temp.filePath(u"disk"_s)))
            qFatal("making the mount point");
        disk.emplace(temp.filePath(u"disk"_s));
        if (!disk->isMounted())
            return u"no tmpfs here: "_s + disk->failure();
        folder = temp.filePath(u"disk/quilmet"_s);
        if (!QDir().mkpath(folder))
            qFatal("making the state folder");
        if (earlier &&
            !writeFile(folder + u'/' + recoveryCopyName(QDateTime::currentDateTimeUtc().addDays(-1), 400),
                       *earlier))
            qFatal("writing the earlier copy");
        if (fault == u"full"_s ? disk->fill() != ENOSPC : !disk->makeReadOnly())
            qFatal("making the disk full or read-only");
#else
        Q_UNUSED(earlier);
#endif
        return std::nullopt;
    }
};

} // namespace

class RecoveryCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void nameIsTheStartInUtcAndThePid_data();
    void nameIsTheStartInUtcAndThePid();
    void onlyTheProgramsNamesAreCopies_data();
    void onlyTheProgramsNamesAreCopies();
    void newestStartComesFirst_data();
    void newestStartComesFirst();
    void copiesFromTheFutureComeAfterAllOthers_data();
    void copiesFromTheFutureComeAfterAllOthers();
    void allButTheTenNewestAreRemovedButNeverOwn_data();
    void allButTheTenNewestAreRemovedButNeverOwn();
    void aTableANewerCopyHoldsIsRemoved_data();
    void aTableANewerCopyHoldsIsRemoved();
    void walkGoesThroughEveryDistinctTable_data();
    void walkGoesThroughEveryDistinctTable();
    void folderIsTheUsersStateFolder_data();
    void folderIsTheUsersStateFolder();

    void changesOfOneSecondAreOneWriteOfASavesBytes();
    void flushWritesAtOnceAndOnlyWhatChanged();
    void countsOfAFreshRunAreNeverWritten();
    void folderIsMadeAtTheFirstWriteAndOlderCopiesGo();
    void unwritableFolderIsToldToNobody_data();
    void unwritableFolderIsToldToNobody();
    void madeFoldersAndCopiesAreTheOwnersAlone_data();
    void madeFoldersAndCopiesAreTheOwnersAlone();
    void replacementStartsANewCopyAndKeepsTheOld();
    void newCopyOfAKeptTableIsNotWritten_data();
    void newCopyOfAKeptTableIsNotWritten();

    void earlierCopyIsReadAsALoadReads_data();
    void earlierCopyIsReadAsALoadReads();
    void choicesWalkTheFolderAndFillNothing();
    void countsOfNowInNoCopyAreNotLeft_data();
    void countsOfNowInNoCopyAreNotLeft();
    void countsChangedWhileSearchingAreSearchedFor();

private:
    // Returns what findEarlierCopy answers for the folder, or for a copy kept.
    CopySearch earlierCopyIn(const QString& folder);
    CopySearch earlierCopyOf(RecoveryCopy& copy);
};

void RecoveryCopyTest::initTestCase()
{
#ifndef Q_OS_WIN
    // The tiny disks go in a mount namespace of the test's own, which nothing else on the machine sees.
    if (::geteuid() == 0) {
        QVERIFY(::unshare(CLONE_NEWNS) == 0);
        QVERIFY(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    }
#endif
}

void RecoveryCopyTest::init()
{
    Module1::tally().clearCounts();
}

void RecoveryCopyTest::nameIsTheStartInUtcAndThePid_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("name");
    QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 20), QTime(12, 0, 0, 7), QTimeZone::utc())
                         << qint64(12345) << u"20261220-120000-007-12345.txt"_s;
    // Local time would run backwards once a year; UTC never does.
    QTest::newRow("nine hours east") << QDateTime(QDate(2027, 1, 1), QTime(8, 59, 59, 999),
                                                  QTimeZone(9 * 3600))
                                     << qint64(7) << u"20261231-235959-999-7.txt"_s;
    QTest::newRow("largest pid") << QDateTime(QDate(2000, 2, 29), QTime(23, 5, 6), QTimeZone::utc())
                                 << qint64(4194304) << u"20000229-230506-000-4194304.txt"_s;
}

void RecoveryCopyTest::nameIsTheStartInUtcAndThePid()
{
    QFETCH(QDateTime, start);
    QFETCH(qint64, pid);
    QFETCH(QString, name);
    QCOMPARE(recoveryCopyName(start, pid), name);
    QVERIFY(isRecoveryCopyName(recoveryCopyName(start, pid)));
}

void RecoveryCopyTest::onlyTheProgramsNamesAreCopies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isCopy");
    QTest::newRow("copy") << u"20261220-120000-007-12345.txt"_s << true;
    QTest::newRow("other text file") << u"notes.txt"_s << false;
    QTest::newRow("writer's temporary file") << u".quilmet-AbC123.tmp"_s << false;
    QTest::newRow("copy's name with more") << u"20261220-120000-007-12345.txt.bak"_s << false;
    QTest::newRow("copy's name after more") << u"x20261220-120000-007-12345.txt"_s << false;
    QTest::newRow("no milliseconds") << u"20261220-120000-12345.txt"_s << false;
    QTest::newRow("no pid") << u"20261220-120000-007-.txt"_s << false;
    QTest::newRow("pid of eleven digits") << u"20261220-120000-007-12345678901.txt"_s << false;
    QTest::newRow("pid with a letter") << u"20261220-120000-007-12a45.txt"_s << false;
    QTest::newRow("letter in the start") << u"20261220-12x000-007-12345.txt"_s << false;
    QTest::newRow("other extension") << u"20261220-120000-007-12345.csv"_s << false;
    QTest::newRow("full-width digit") << u"2026122０-120000-007-12345.txt"_s << false;
}

void RecoveryCopyTest::onlyTheProgramsNamesAreCopies()
{
    QFETCH(QString, name);
    QFETCH(bool, isCopy);
    QCOMPARE(isRecoveryCopyName(name), isCopy);
}

void RecoveryCopyTest::newestStartComesFirst_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("newestFirst");
    QTest::newRow("by start, whatever the pid")
        << QStringList{u"20261220-120000-000-9.txt"_s, u"20261220-120001-000-12345.txt"_s,
                       u"20251231-235959-999-99999.txt"_s}
        << QStringList{u"20261220-120001-000-12345.txt"_s, u"20261220-120000-000-9.txt"_s,
                       u"20251231-235959-999-99999.txt"_s};
    QTest::newRow("by the millisecond")
        << QStringList{u"20261220-120000-001-1.txt"_s, u"20261220-120000-010-2.txt"_s}
        << QStringList{u"20261220-120000-010-2.txt"_s, u"20261220-120000-001-1.txt"_s};
    // A shorter pid sorts before a longer one as text: the number decides.
    QTest::newRow("one millisecond, by pid")
        << QStringList{u"20261220-120000-000-10.txt"_s, u"20261220-120000-000-9.txt"_s}
        << QStringList{u"20261220-120000-000-10.txt"_s, u"20261220-120000-000-9.txt"_s};
    QTest::newRow("other names left out")
        << QStringList{u"notes.txt"_s, u"20261220-120000-000-1.txt"_s, u".quilmet-AbC123.tmp"_s}
        << QStringList{u"20261220-120000-000-1.txt"_s};
}

void RecoveryCopyTest::newestStartComesFirst()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, newestFirst);
    QCOMPARE(newestCopiesFirst(names, tableNow), newestFirst);
}

void RecoveryCopyTest::copiesFromTheFutureComeAfterAllOthers_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("newestFirst");
    // tableNow is 2026-12-31 00:00:00.000.
    QTest::newRow("a clock set ahead")
        << QStringList{u"20990101-000000-000-7.txt"_s, u"20261220-120000-000-9.txt"_s,
                       u"20261231-000000-001-3.txt"_s, u"20251231-235959-999-4.txt"_s}
        << QStringList{u"20261220-120000-000-9.txt"_s, u"20251231-235959-999-4.txt"_s,
                       u"20990101-000000-000-7.txt"_s, u"20261231-000000-001-3.txt"_s};
    QTest::newRow("started at now is no future")
        << QStringList{u"20261230-235959-999-1.txt"_s, u"20261231-000000-000-2.txt"_s}
        << QStringList{u"20261231-000000-000-2.txt"_s, u"20261230-235959-999-1.txt"_s};
}

void RecoveryCopyTest::copiesFromTheFutureComeAfterAllOthers()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, newestFirst);
    QCOMPARE(newestCopiesFirst(names, tableNow), newestFirst);
}

void RecoveryCopyTest::allButTheTenNewestAreRemovedButNeverOwn_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QStringList>("removed");
    const QStringList twelve = namesOfStarts(12);
    QTest::newRow("ten") << namesOfStarts(10) << twelve.back() << QStringList();
    QTest::newRow("twelve") << twelve << twelve.back() << twelve.mid(0, 2);
    // A clock set back makes this run's copy look older than the others: it stays all the same.
    QTest::newRow("own among the oldest") << twelve << twelve.front() << twelve.mid(1, 1);
    QTest::newRow("other files stay")
        << (QStringList{u"notes.txt"_s, u"a.txt"_s} + twelve) << twelve.back() << twelve.mid(0, 2);
    // Copies named by a clock set ahead never push out the copy of the run before.
    QStringList future;
    for (int i = 0; i < 10; ++i)
        future.append(recoveryCopyName(tableNow.addYears(70).addSecs(i), 2000 + i));
    const QString earlier = u"20261230-120000-000-400.txt"_s;
    QTest::newRow("ten from the future")
        << (future + QStringList{earlier, ownName}) << ownName << future.mid(0, 2);
}

void RecoveryCopyTest::allButTheTenNewestAreRemovedButNeverOwn()
{
    QFETCH(QStringList, names);
    QFETCH(QString, own);
    QFETCH(QStringList, removed);
    // Each copy of a table of its own.
    QStringList result = copiesToRemove(newestCopiesFirst(names, tableNow), own, [&](const QString& name) {
        return oneCount(0, std::int16_t(names.indexOf(name)));
    });
    result.sort();
    QCOMPARE(result, removed);
}

void RecoveryCopyTest::aTableANewerCopyHoldsIsRemoved_data()
{
    QTest::addColumn<QList<int>>("tables");  // newest first, as readCopies takes them
    QTest::addColumn<int>("own");            // the index of own, or -1
    QTest::addColumn<QList<int>>("removed"); // indices
    QTest::newRow("all distinct") << QList<int>{1, 2, 3} << 0 << QList<int>();
    QTest::newRow("an older copy of a newer table") << QList<int>{1, 2, 1, 3, 2} << 0 << QList<int>{2, 4};
    // Own is never removed, and an older copy of its table is.
    QTest::newRow("own of a table newer") << QList<int>{1, 2, 1} << 2 << QList<int>();
    QTest::newRow("older than own") << QList<int>{1, 2, 2} << 1 << QList<int>{2};
    // Damaged copies hold no table: none is removed for another.
    QTest::newRow("damaged") << QList<int>{-1, 1, -1, 1} << 1 << QList<int>{3};
    // Twelve copies, two of a newer one's table: the ten others are ten distinct tables, all kept.
    QTest::newRow("ten distinct kept past repeats")
        << QList<int>{1, 2, 3, 1, 4, 5, 6, 2, 7, 8, 9, 10, 11} << 0 << QList<int>{3, 7, 12};
}

void RecoveryCopyTest::aTableANewerCopyHoldsIsRemoved()
{
    QFETCH(QList<int>, tables);
    QFETCH(int, own);
    QFETCH(QList<int>, removed);
    const QList<ReadCopy> copies = readCopies(tables);
    QStringList names;
    for (const ReadCopy& copy : copies)
        names.append(copy.name);
    const QStringList result =
        copiesToRemove(names, own < 0 ? QString() : names[own],
                       [&](const QString& name) { return copies[names.indexOf(name)].counts; });
    QStringList expected;
    for (const int i : removed)
        expected.append(names[i]);
    QCOMPARE(result, expected);
}

void RecoveryCopyTest::walkGoesThroughEveryDistinctTable_data()
{
    QTest::addColumn<QList<int>>("tables"); // newest first, as readCopies takes them
    QTest::addColumn<int>("now");           // a number of tableNumber
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("copy");
    QTest::newRow("from the newest") << QList<int>{1, 2, 3} << 1 << int(CopyStep::Older) << 1;
    QTest::newRow("from the middle") << QList<int>{1, 2, 3} << 2 << int(CopyStep::Older) << 2;
    // After the oldest the walk starts again at the newest: every table is always within reach.
    QTest::newRow("from the oldest") << QList<int>{1, 2, 3} << 3 << int(CopyStep::NewestAgain) << 0;
    // Each table is one step, at its newest copy, however many copies hold it.
    QTest::newRow("repeated newest") << QList<int>{1, 1, 2, 1, 3} << 1 << int(CopyStep::Older) << 2;
    QTest::newRow("repeated middle") << QList<int>{1, 1, 2, 1, 3} << 2 << int(CopyStep::Older) << 4;
    QTest::newRow("repeated oldest") << QList<int>{1, 1, 2, 1, 3} << 3 << int(CopyStep::NewestAgain) << 0;
    QTest::newRow("damaged passed over") << QList<int>{1, -1, 2} << 1 << int(CopyStep::Older) << 2;
    QTest::newRow("damaged newest") << QList<int>{-1, 1, 2} << 2 << int(CopyStep::NewestAgain) << 1;
    QTest::newRow("fresh run") << QList<int>{1, 2} << 0 << int(CopyStep::Older) << 0;
    QTest::newRow("fresh run's table in a copy") << QList<int>{0, 1} << 0 << int(CopyStep::Older) << 1;
    QTest::newRow("now in no copy") << QList<int>{1, 2} << 4 << int(CopyStep::NowNotKept) << -1;
    QTest::newRow("now in no copy, none other") << QList<int>() << 4 << int(CopyStep::NowNotKept) << -1;
    QTest::newRow("only now") << QList<int>{1, 1} << 1 << int(CopyStep::NoOtherTable) << -1;
    QTest::newRow("none") << QList<int>() << 0 << int(CopyStep::NoOtherTable) << -1;
    QTest::newRow("only damaged") << QList<int>{-1} << 0 << int(CopyStep::NoOtherTable) << -1;
}

void RecoveryCopyTest::walkGoesThroughEveryDistinctTable()
{
    QFETCH(QList<int>, tables);
    QFETCH(int, now);
    QFETCH(int, kind);
    QFETCH(int, copy);
    const CopyStep step = stepFrom(readCopies(tables), tableNumber(now));
    QCOMPARE(int(step.kind), kind);
    if (kind == CopyStep::Older || kind == CopyStep::NewestAgain)
        QCOMPARE(step.copy, qsizetype(copy));
}

void RecoveryCopyTest::folderIsTheUsersStateFolder_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder");
#ifdef Q_OS_WIN
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QTest::newRow("local application data")
        << QByteArray() << QDir::toNativeSeparators(local + u"/Quilmet"_s);
#else
    const QString home = QDir::homePath();
    QTest::newRow("unset") << QByteArray() << home + u"/.local/state/quilmet"_s;
    QTest::newRow("absolute") << QByteArray("/var/tmp/state") << u"/var/tmp/state/quilmet"_s;
    QTest::newRow("relative, so ignored") << QByteArray("state") << home + u"/.local/state/quilmet"_s;
#endif
}

void RecoveryCopyTest::folderIsTheUsersStateFolder()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    const QString found = recoveryFolder();
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
    QCOMPARE(found, folder);
}

void RecoveryCopyTest::changesOfOneSecondAreOneWriteOfASavesBytes()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    RecoveryCopy copy(temp.path(), ownName);
    QSignalSpy written(&copy, &RecoveryCopy::written);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(Module1::tally().adjustCount(3, 1));
        copy.noteChange();
    }
    QVERIFY(!QFile::exists(copy.ownPath()));
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 5000);
    QCOMPARE(written.front().front().value<std::optional<FileError>>().has_value(), false);

    // The copy holds what a save of the same counts holds.
    const QString saved = temp.filePath(u"saved"_s);
    QVERIFY(!writeStateFile(nativeName(saved)));
    QCOMPARE(readFile(copy.ownPath()), readFile(saved));
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(oneCount(3, 5)));

    // The counts stay as written: no further write.
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCoreApplication::processEvents();
    QCOMPARE(written.size(), 1);
}

void RecoveryCopyTest::flushWritesAtOnceAndOnlyWhatChanged()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    RecoveryCopy copy(temp.path(), ownName);
    QSignalSpy written(&copy, &RecoveryCopy::written);
    QVERIFY(Module1::tally().adjustCount(0, -1));
    copy.noteChange();
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(oneCount(0, -1)));

    QTRY_COMPARE(written.size(), 1);

    // Back to zero is a change like any other, once something was written.
    QVERIFY(Module1::tally().adjustCount(0, 1));
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(CountTable{}));
}

void RecoveryCopyTest::countsOfAFreshRunAreNeverWritten()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString folder = temp.filePath(u"state/quilmet"_s);
    {
        RecoveryCopy copy(folder, ownName);
        // A press and its undoing, or a save, leave the counts where the run began.
        QVERIFY(Module1::tally().adjustCount(0, 1));
        QVERIFY(Module1::tally().adjustCount(0, -1));
        copy.noteChange();
        QVERIFY(copy.flush(QDeadlineTimer(5000)));
    }
    QVERIFY2(!QFileInfo::exists(temp.filePath(u"state"_s)), "the state folder was made for nothing");
}

void RecoveryCopyTest::folderIsMadeAtTheFirstWriteAndOlderCopiesGo()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString folder = temp.filePath(u"state/quilmet"_s);
    RecoveryCopy copy(folder, recoveryCopyName(QDateTime::currentDateTimeUtc(), 500));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QDir().mkpath(folder));
    const QStringList older = namesOfStarts(12);
    for (int i = 0; i < older.size(); ++i)
        QVERIFY(writeFile(folder + u'/' + older[i], *stateFileBytes(oneCount(0, std::int16_t(i + 1)))));
    QVERIFY(writeFile(folder + u"/notes.txt"_s, "kept\r\n"));
    // A folder that looks like a copy is no copy: neither counted nor removed.
    QVERIFY(QDir().mkdir(folder + u'/' + older.back().chopped(5) + u"9.txt"_s));

    QVERIFY(Module1::tally().adjustCount(1, 1));
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QStringList expected = older.mid(3) + QStringList{u"notes.txt"_s, older.back().chopped(5) + u"9.txt"_s,
                                                      QFileInfo(copy.ownPath()).fileName()};
    expected.sort();
    QCOMPARE(directoryEntries(folder), expected);
}

void RecoveryCopyTest::unwritableFolderIsToldToNobody_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder under a file") << u"file"_s;
#ifndef Q_OS_WIN
    QTest::newRow("full disk") << u"full"_s;
    QTest::newRow("read-only disk") << u"read-only"_s;
#endif
}

void RecoveryCopyTest::unwritableFolderIsToldToNobody()
{
    QFETCH(QString, fault);
    UnwritableFolder unwritable;
    if (const std::optional<QString> skip = unwritable.make(fault))
        QSKIP(qPrintable(*skip));
    const QString& folder = unwritable.folder;
    RecoveryCopy copy(folder, ownName);
    QSignalSpy written(&copy, &RecoveryCopy::written);
    QVERIFY(Module1::tally().adjustCount(2, 1));
    copy.noteChange();
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 5000);
    QVERIFY(written.front().front().value<std::optional<FileError>>().has_value());
    QVERIFY(!QFileInfo::exists(copy.ownPath()));
    // Nothing of the writer is left behind.
    if (QFileInfo(folder).isDir())
        QCOMPARE(directoryEntries(folder), QStringList());
    // The failed counts are tried once more at the end.
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCoreApplication::processEvents();
    QTRY_COMPARE(written.size(), 2);
}

void RecoveryCopyTest::madeFoldersAndCopiesAreTheOwnersAlone_data()
{
    QTest::addColumn<QStringList>("existing"); // folders there before, under the home, 0755
    QTest::addColumn<QStringList>("made");     // folders the copy makes
    QTest::newRow("no ~/.local") << QStringList()
                                 << QStringList{u".local"_s, u".local/state"_s, u".local/state/quilmet"_s};
    QTest::newRow("~/.local/state there")
        << QStringList{u".local"_s, u".local/state"_s} << QStringList{u".local/state/quilmet"_s};
    QTest::newRow("the copies' folder there")
        << QStringList{u".local"_s, u".local/state"_s, u".local/state/quilmet"_s} << QStringList();
}

void RecoveryCopyTest::madeFoldersAndCopiesAreTheOwnersAlone()
{
#ifdef Q_OS_WIN
    QSKIP("a folder under %LOCALAPPDATA% takes the user's own access list");
#else
    QFETCH(QStringList, existing);
    QFETCH(QStringList, made);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QDir home(temp.filePath(u"home"_s));
    const auto modeOf = [&](const QString& name) {
        struct stat status;
        const QByteArray path = QFile::encodeName(QDir::cleanPath(home.filePath(name)));
        return ::stat(path.constData(), &status) == 0 ? status.st_mode & 07777 : ~0u;
    };
    // The home itself among the folders there before.
    existing.prepend(u"."_s);
    for (const QString& folder : existing) {
        const QString path = QDir::cleanPath(home.filePath(folder));
        QVERIFY(QDir().mkdir(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
    }
    const mode_t umaskBefore = ::umask(022);
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });

    RecoveryCopy copy(home.filePath(u".local/state/quilmet"_s), ownName);
    QVERIFY(Module1::tally().adjustCount(2, 1));
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(oneCount(2, 1)));
    QCOMPARE(modeOf(u".local/state/quilmet/"_s + ownName), 0600u);
    for (const QString& folder : made)
        QCOMPARE(modeOf(folder), 0700u);
    for (const QString& folder : existing)
        QCOMPARE(modeOf(folder), 0755u);
#endif
}

void RecoveryCopyTest::replacementStartsANewCopyAndKeepsTheOld()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    RecoveryCopy copy(temp.path(), ownName);
    QVERIFY(Module1::tally().adjustCount(3, 5));
    copy.noteChange();
    // Before the copy's time is up: the counts before the replacement reach the first copy all the same.
    copy.startNewCopy();
    Module1::tally().replaceCounts(distinctCounts());
    copy.noteChange();
    const QString second = QFileInfo(copy.ownPath()).fileName();
    QVERIFY(isRecoveryCopyName(second));
    QVERIFY(second != ownName);
    QVERIFY(second.endsWith(u"-500.txt"_s));
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCOMPARE(readFile(temp.filePath(ownName)), stateFileBytes(oneCount(3, 5)));
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(distinctCounts()));

    // The copy other than the current one is the table before; after the next replacement, the one
    // after it, and so back and forth.
    CopySearch search = earlierCopyOf(copy);
    auto* found = std::get_if<EarlierCopy>(&search);
    QVERIFY(found);
    QCOMPARE(QFileInfo(found->path).fileName(), ownName);
    QCOMPARE(std::get<CountTable>(found->content), oneCount(3, 5));
    // The table found is in its copy already: the new copy writes nothing while it holds it.
    copy.startNewCopy();
    Module1::tally().replaceCounts(oneCount(3, 5));
    copy.noteChange();
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    search = earlierCopyOf(copy);
    found = std::get_if<EarlierCopy>(&search);
    QVERIFY(found);
    QCOMPARE(QFileInfo(found->path).fileName(), second);
    QCOMPARE(std::get<CountTable>(found->content), distinctCounts());
    QCOMPARE(directoryEntries(temp.path()).size(), 2);

    // A new copy is written whatever its counts, even those of a fresh run.
    copy.startNewCopy();
    Module1::tally().clearCounts();
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(CountTable{}));
}

void RecoveryCopyTest::newCopyOfAKeptTableIsNotWritten_data()
{
    QTest::addColumn<bool>("sameAsBefore"); // whether the table replaces itself, else the one found
    QTest::newRow("the table before") << true;
    QTest::newRow("the table the menu item found") << false;
}

void RecoveryCopyTest::newCopyOfAKeptTableIsNotWritten()
{
    QFETCH(bool, sameAsBefore);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString earlier = recoveryCopyName(QDateTime::currentDateTimeUtc().addDays(-1), 400);
    QVERIFY(writeFile(temp.filePath(earlier), *stateFileBytes(distinctCounts())));
    RecoveryCopy copy(temp.path(), ownName);
    QVERIFY(Module1::tally().adjustCount(3, 5));
    if (!sameAsBefore) {
        const CopySearch search = earlierCopyOf(copy);
        const auto* found = std::get_if<EarlierCopy>(&search);
        QVERIFY(found);
        QCOMPARE(QFileInfo(found->path).fileName(), earlier);
    }
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    const CountTable replacement = sameAsBefore ? Module1::tally().counts() : distinctCounts();
    copy.startNewCopy();
    Module1::tally().replaceCounts(replacement);
    copy.noteChange();
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    QVERIFY(!QFile::exists(copy.ownPath()));
    QCOMPARE(directoryEntries(temp.path()), (QStringList{ownName, earlier}));
    // The first change is the new copy's.
    QVERIFY(Module1::tally().adjustCount(0, 1));
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    CountTable changed = replacement;
    ++changed[0];
    QCOMPARE(readFile(copy.ownPath()), stateFileBytes(changed));
    QCOMPARE(readFile(temp.filePath(ownName)), stateFileBytes(oneCount(3, 5)));
}

void RecoveryCopyTest::earlierCopyIsReadAsALoadReads_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("foundName"); // empty: none found
    QTest::addColumn<CountTable>("counts");
    QTest::addColumn<QString>("reason"); // empty: read
    QTest::addColumn<int>("line");

    const QByteArray distinct = *stateFileBytes(distinctCounts());
    const QByteArray one = *stateFileBytes(oneCount(7, 7));
    const QStringList names = namesOfStarts(3);
    QTest::newRow("no folder") << Files() << QString() << CountTable{} << QString() << 0;
    QTest::newRow("only own copy") << Files{{ownName, distinct}} << QString() << CountTable{} << QString()
                                   << 0;
    QTest::newRow("only other names") << Files{{u"notes.txt"_s, distinct}, {u"zzz.txt"_s, one}} << QString()
                                      << CountTable{} << QString() << 0;
    QTest::newRow("newest of three") << Files{{names[0], one}, {names[2], distinct}, {names[1], one}}
                                     << names[2] << distinctCounts() << QString() << 0;
    // This run's copy is the newest of all; the one before it is loaded.
    QTest::newRow("newest besides own") << Files{{names[1], distinct}, {ownName, one}, {names[0], one}}
                                        << names[1] << distinctCounts() << QString() << 0;
    // A damaged copy is passed over for an older whole one; with none whole, the newest tells why.
    const QByteArray badValue = crlfLines(withLines(QList<QByteArray>(cellCount, "0"), {{5, "x"}}));
    QTest::newRow("damaged newest, whole older")
        << Files{{names[0], one}, {names[2], badValue}, {names[1], crlfLines(QList<QByteArray>(10, "1"))}}
        << names[0] << oneCount(7, 7) << QString() << 0;
    QTest::newRow("bad value") << Files{{names[0], crlfLines(QList<QByteArray>(10, "1"))},
                                        {names[1], badValue}}
                               << names[1] << CountTable{} << FileFault::notANumber.toString() << 5;
    // A clock once set ahead: the real run's copy is loaded, not those named after now.
    Files future{{names[0], one}};
    for (int i = 0; i < 10; ++i)
        future.append(
            {recoveryCopyName(QDateTime::currentDateTimeUtc().addYears(70).addSecs(i), 2000 + i), distinct});
    QTest::newRow("ten from the future") << future << names[0] << oneCount(7, 7) << QString() << 0;
    QTest::newRow("ends early") << Files{{names[1], crlfLines(QList<QByteArray>(10, "1"))}} << names[1]
                                << CountTable{} << FileFault::endsEarly.toString() << 11;
    QTest::newRow("empty") << Files{{names[1], QByteArray()}} << names[1] << CountTable{}
                           << FileFault::endsEarly.toString() << 1;
}

void RecoveryCopyTest::earlierCopyIsReadAsALoadReads()
{
    QFETCH(Files, files);
    QFETCH(QString, foundName);
    QFETCH(CountTable, counts);
    QFETCH(QString, reason);
    QFETCH(int, line);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString folder = temp.filePath(u"quilmet"_s);
    if (!files.isEmpty())
        QVERIFY(QDir().mkpath(folder));
    // This run's copy holds the counts of now; without one, they are those of a fresh run.
    CountTable now{};
    for (const auto& [name, bytes] : files) {
        QVERIFY(writeFile(folder + u'/' + name, bytes));
        if (name == ownName)
            now = std::get<CountTable>(parseStateFile(bytes));
    }
    Module1::tally().replaceCounts(now);

    const CopySearch search = earlierCopyIn(folder);
    const auto* found = std::get_if<EarlierCopy>(&search);
    if (foundName.isEmpty()) {
        QVERIFY(std::holds_alternative<std::monostate>(search));
        return;
    }
    QVERIFY(found);
    const QString path = QDir::toNativeSeparators(folder + u'/' + foundName);
    QCOMPARE(found->path, path);
    if (reason.isEmpty()) {
        QVERIFY(std::holds_alternative<CountTable>(found->content));
        QCOMPARE(std::get<CountTable>(found->content), counts);
    } else {
        QVERIFY(std::holds_alternative<FileError>(found->content));
        const FileError& error = std::get<FileError>(found->content);
        QCOMPARE(error.path, path);
        QCOMPARE(error.reason, reason);
        QCOMPARE(error.line, line);
    }
    // Reading a copy changes no count.
    QCOMPARE(Module1::tally().counts(), now);
}

void RecoveryCopyTest::choicesWalkTheFolderAndFillNothing()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // Newest first: a table, a damaged copy, the table again, a second, a third; then one of a
    // clock once set ahead, which comes last.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<std::pair<QString, QByteArray>> copies{
        {recoveryCopyName(now.addSecs(-10), 10), *stateFileBytes(oneCount(1, 1))},
        {recoveryCopyName(now.addSecs(-20), 20), "1\r\n"},
        {recoveryCopyName(now.addSecs(-30), 30), *stateFileBytes(oneCount(1, 1))},
        {recoveryCopyName(now.addSecs(-40), 40), *stateFileBytes(oneCount(2, 2))},
        {recoveryCopyName(now.addSecs(-50), 50), *stateFileBytes(oneCount(3, 3))},
        {recoveryCopyName(now.addYears(70), 60), *stateFileBytes(oneCount(4, 4))},
    };
    for (const auto& [name, bytes] : copies)
        QVERIFY(writeFile(temp.filePath(name), bytes));
    const QString ownNow = recoveryCopyName(now, 500);
    RecoveryCopy copy(QDir::toNativeSeparators(temp.path()), ownNow);
    // Counts of the run's own, kept before the first choice.
    QVERIFY(Module1::tally().adjustCount(5, 5));
    const CountTable own = Module1::tally().counts();

    const QList<std::pair<int, bool>> expected{{0, false}, {3, false}, {4, false}, {5, false},
                                               {-1, true}, {0, false}, {3, false}};
    for (const auto& [index, newestAgain] : expected) {
        const CopySearch search = earlierCopyOf(copy);
        const auto* found = std::get_if<EarlierCopy>(&search);
        QVERIFY(found);
        QCOMPARE(found->newestAgain, newestAgain);
        const QString name = index < 0 ? ownNow : copies[index].first;
        QCOMPARE(found->path, QDir::toNativeSeparators(temp.filePath(name)));
        const CountTable counts = std::get<CountTable>(found->content);
        QCOMPARE(counts, index < 0 ? own : std::get<CountTable>(parseStateFile(copies[index].second)));
        // As the menu item replaces the table.
        copy.startNewCopy();
        Module1::tally().replaceCounts(counts);
        copy.noteChange();
    }
    QVERIFY(copy.flush(QDeadlineTimer(5000)));
    // Only the run's own counts were written; the choices wrote no copy. The first write removed the
    // older copy of a newer one's table.
    QStringList names{ownNow};
    for (const auto& [name, bytes] : copies)
        names.append(name);
    names.removeOne(copies[2].first);
    names.sort();
    QCOMPARE(directoryEntries(temp.path()), names);
}

void RecoveryCopyTest::countsOfNowInNoCopyAreNotLeft_data()
{
    unwritableFolderIsToldToNobody_data();
}

void RecoveryCopyTest::countsOfNowInNoCopyAreNotLeft()
{
    QFETCH(QString, fault);
    UnwritableFolder unwritable;
    // An earlier run's copy, which the item would load.
    if (const std::optional<QString> skip = unwritable.make(fault, stateFileBytes(distinctCounts())))
        QSKIP(qPrintable(*skip));
    const QString& folder = unwritable.folder;
    RecoveryCopy copy(folder, ownName);
    QVERIFY(Module1::tally().adjustCount(2, 1));
    copy.noteChange();
    const CopySearch search = earlierCopyOf(copy);
    const auto* notKept = std::get_if<CountsNotKept>(&search);
    QVERIFY(notKept);
    QCOMPARE(notKept->error.path, copy.ownPath());
    QVERIFY(!notKept->error.reason.isEmpty());
}

void RecoveryCopyTest::countsChangedWhileSearchingAreSearchedFor()
{
    // No copy can be written: a fresh run's counts have no other table to go to, a press's counts
    // can't be kept.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(writeFile(temp.filePath(u"file"_s), "not a folder"));
    RecoveryCopy copy(temp.filePath(u"file/quilmet"_s), ownName);
    std::optional<CopySearch> answer;
    copy.findEarlierCopy(std::chrono::seconds(5), [&](const CopySearch& found) { answer = found; });
    // A press before the search has answered, which runs no event.
    QVERIFY(Module1::tally().adjustCount(4, 1));
    copy.noteChange();
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000);
    QVERIFY(std::holds_alternative<CountsNotKept>(*answer));
}

CopySearch RecoveryCopyTest::earlierCopyIn(const QString& folder)
{
    RecoveryCopy copy(QDir::toNativeSeparators(folder), ownName);
    return earlierCopyOf(copy);
}

CopySearch RecoveryCopyTest::earlierCopyOf(RecoveryCopy& copy)
{
    std::optional<CopySearch> answer;
    copy.findEarlierCopy(std::chrono::seconds(5), [&](const CopySearch& found) {
        if (answer)
            qFatal("two answers");
        answer = found;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000); }();
    return answer.value_or(CopySearch());
}

QTEST_GUILESS_MAIN(RecoveryCopyTest)
#include "tst_recoverycopy.moc"
