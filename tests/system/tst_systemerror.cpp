// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons of failed file operations: Japanese for each the program's calls can give.
#include "system/systemerror.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <QSet>
#include <QTest>

using namespace quilmet;

namespace {

// Every errno that the calls of the writer and the load can give (open, openat with O_TMPFILE,
// read, write, pwrite, ftruncate, fsync, syncfs, close, stat, lstat, fstat, readlink, faccessat,
// fchown, fchmod, the *xattr calls, linkat, renameat, unlinkat), as their manual pages list them,
// and what a network or FUSE file system passes on besides.
constexpr int callErrors[] = {
    E2BIG,     EACCES,     EAGAIN, EBADF,     EBUSY,     EDESTADDRREQ, EDQUOT, EEXIST, EFAULT,
    EFBIG,     EINTR,      EINVAL, EIO,       EISDIR,    ELOOP,        EMFILE, EMLINK, ENAMETOOLONG,
    ENFILE,    ENODATA,    ENODEV, ENOENT,    ENOLCK,    ENOMEM,       ENOSPC, ENOSYS, ENOTDIR,
    ENOTEMPTY, EOPNOTSUPP, ENXIO,  EOVERFLOW, EPERM,     EPIPE,        ERANGE, EROFS,  ETXTBSY,
    EXDEV,     ENOTCONN,   ESTALE, ETIMEDOUT, EREMOTEIO,
};

} // namespace

class TestSystemError : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::setlocale(LC_ALL, "C"); }

    void everyErrorOfTheCallsIsToldInJapanese_data()
    {
        QTest::addColumn<int>("errorNumber");
        for (const int e : callErrors)
            QTest::addRow("%s", strerrorname_np(e)) << e;
    }
    void everyErrorOfTheCallsIsToldInJapanese()
    {
        QFETCH(int, errorNumber);
        const QString reason = systemErrorReason(errorNumber);
        QVERIFY(!reason.isEmpty());
        // Not a word of English: the C locale's text is English, and no Latin letter appears.
        QVERIFY(reason != QString::fromLocal8Bit(std::strerror(errorNumber)));
        for (const QChar c : reason)
            QVERIFY2(c.unicode() > 0x7f, qPrintable(reason));
    }

    void eachErrorHasItsOwnReason()
    {
        QSet<QString> reasons;
        for (const int e : callErrors)
            reasons.insert(systemErrorReason(e));
        QCOMPARE(reasons.size(), qsizetype(std::size(callErrors)));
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
