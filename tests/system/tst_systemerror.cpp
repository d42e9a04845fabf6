// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons of failed file operations: Japanese for what the program's calls give when they fail
// for real, and for every value the C library names either Japanese or the C library's own text.
#include "system/endsignals.h"
#include "system/savefile.h"
#include "system/systemerror.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;

namespace {

// Returns whether a reason is the program's own, in Japanese: not a Latin letter in it.
bool isJapanese(const QString& reason)
{
    return !reason.isEmpty() && std::none_of(reason.begin(), reason.end(),
                                             [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
}

// The values that are other names of one error on this system.
bool isAlias(int errorNumber)
{
    return (errorNumber == EWOULDBLOCK && EWOULDBLOCK == EAGAIN) ||
           (errorNumber == EDEADLOCK && EDEADLOCK == EDEADLK) ||
           (errorNumber == ENOTSUP && ENOTSUP == EOPNOTSUPP);
}

// How a row makes the writer fail for real.
enum class Failure { MissingFolder, FileOnTheWay, NameTooLong, LinkLoop, FileSizeLimit };

} // namespace

class TestSystemError : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        std::setlocale(LC_ALL, "C");
        // As the program does: a write past the file size limit fails instead of ending the process.
        keepRunningPastFileSizeLimit();
    }

    void realFailureOfTheWriterIsToldInJapanese_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("errorNumber");
        QTest::newRow("a folder that is not there") << Failure::MissingFolder << ENOENT;
        QTest::newRow("a file where a folder should be") << Failure::FileOnTheWay << ENOTDIR;
        QTest::newRow("a name too long") << Failure::NameTooLong << ENAMETOOLONG;
        QTest::newRow("links that lead to each other") << Failure::LinkLoop << ELOOP;
        QTest::newRow("a file past the size limit") << Failure::FileSizeLimit << EFBIG;
    }
    void realFailureOfTheWriterIsToldInJapanese()
    {
        QFETCH(Failure, failure);
        QFETCH(int, errorNumber);
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray path = QFile::encodeName(dir.filePath(u"tally"_s));
        if (failure == Failure::MissingFolder) {
            path = QFile::encodeName(dir.filePath(u"missing/tally"_s));
        } else if (failure == Failure::FileOnTheWay) {
            QFile file(dir.filePath(u"file"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            path = QFile::encodeName(file.fileName()) + "/tally";
        } else if (failure == Failure::NameTooLong) {
            path = QFile::encodeName(dir.path()) + '/' + QByteArray(300, 'n');
        } else if (failure == Failure::LinkLoop) {
            QCOMPARE(::symlink("other", path.constData()), 0);
            QCOMPARE(::symlink("tally", QFile::encodeName(dir.filePath(u"other"_s)).constData()), 0);
        }
        struct rlimit old = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        if (failure == Failure::FileSizeLimit) {
            const struct rlimit small = {10, old.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }

        const std::optional<FileError> error = saveFile(path, QByteArray(100, '0'));
        ::setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(error);
        QVERIFY2(isJapanese(error->reason), qPrintable(error->reason));
        QCOMPARE(error->reason, systemErrorReason(errorNumber));
    }

    void everyErrorIsJapaneseOrTheCLibrarysText_data()
    {
        QTest::addColumn<int>("errorNumber");
        for (int e = 1; e < 256; ++e) {
            if (const char* name = strerrorname_np(e))
                QTest::addRow("%s", name) << e;
        }
    }
    void everyErrorIsJapaneseOrTheCLibrarysText()
    {
        QFETCH(int, errorNumber);
        const QString reason = systemErrorReason(errorNumber);
        // The C locale's text is English: a reason of the program's own has no Latin letter.
        QVERIFY2(isJapanese(reason) || reason == QString::fromLocal8Bit(std::strerror(errorNumber)),
                 qPrintable(reason));
    }

    void eachErrorHasItsOwnReason()
    {
        QMap<QString, int> reasons;
        for (int e = 1; e < 256; ++e) {
            if (!strerrorname_np(e) || isAlias(e))
                continue;
            const QString reason = systemErrorReason(e);
            QVERIFY2(!reasons.contains(reason),
                     qPrintable(u"%1 and %2: %3"_s.arg(reasons.value(reason)).arg(e).arg(reason)));
            reasons.insert(reason, e);
        }
    }

    void otherErrorsAreTheCLibrarysText()
    {
        // Any other value keeps the system's own words, not an empty or a generic text.
        QCOMPARE(systemErrorReason(ECHILD), QString::fromLocal8Bit(std::strerror(ECHILD)));
        QVERIFY(systemErrorReason(ECHILD) != systemErrorReason(ESRCH));
    }
};

QTEST_APPLESS_MAIN(TestSystemError)
#include "tst_systemerror.moc"
