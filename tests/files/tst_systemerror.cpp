// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons of failed file operations: Japanese for the common ones, the C library's otherwise.
#include "files/systemerror.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <QSet>
#include <QTest>

using namespace quilmet;

class TestSystemError : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { std::setlocale(LC_ALL, "C"); }

    void commonErrorsAreToldInJapanese_data()
    {
        QTest::addColumn<int>("errorNumber");
        for (const int e : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, ENOENT, ENOTDIR, EISDIR, ENAMETOOLONG,
                            ELOOP, EIO, EBUSY, ETXTBSY, EINVAL, EMFILE})
            QTest::addRow("%s", strerrorname_np(e)) << e;
    }
    void commonErrorsAreToldInJapanese()
    {
        QFETCH(int, errorNumber);
        const QString reason = systemErrorReason(errorNumber);
        QVERIFY(!reason.isEmpty());
        // Not a word of English: the C locale's text is English, and no Latin letter appears.
        QVERIFY(reason != QString::fromLocal8Bit(std::strerror(errorNumber)));
        for (const QChar c : reason)
            QVERIFY2(c.unicode() > 0x7f, qPrintable(reason));
    }

    void eachCommonErrorHasItsOwnReason()
    {
        QSet<QString> reasons;
        const int errors[] = {ENOSPC,       EDQUOT, EACCES, EPERM, EROFS,   ENOENT, ENOTDIR, EISDIR,
                              ENAMETOOLONG, ELOOP,  EIO,    EBUSY, ETXTBSY, EINVAL, EMFILE};
        for (const int e : errors)
            reasons.insert(systemErrorReason(e));
        QCOMPARE(reasons.size(), qsizetype(std::size(errors)));
    }

    void otherErrorsAreTheCLibrarysText()
    {
        // Any other value keeps the system's own words, not an empty or a generic text.
        QCOMPARE(systemErrorReason(EXDEV), QString::fromLocal8Bit(std::strerror(EXDEV)));
        QVERIFY(systemErrorReason(EXDEV) != systemErrorReason(ENOTEMPTY));
    }
};

QTEST_APPLESS_MAIN(TestSystemError)
#include "tst_systemerror.moc"
