// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons a test of the Windows build prints reach its log in UTF-8, Japanese ones whole: the
// narrow strings that Qt Test is handed are in the process's code page, which the tests' manifest
// makes UTF-8.
#include "system/systemerror.h"

#include <QTest>
#include <windows.h>

using namespace Qt::StringLiterals;

class TestReasonsTest : public QObject
{
    Q_OBJECT

private slots:
    void reasonsAreUtf8_data();
    void reasonsAreUtf8();
};

void TestReasonsTest::reasonsAreUtf8_data()
{
    QTest::addColumn<QString>("reason");
    QTest::newRow("a reason of the program's") << quilmet::windowsErrorReason(ERROR_FILENAME_EXCED_RANGE);
    QTest::newRow("kana and kanji") << u"名前が長すぎます"_s;
    QTest::newRow("outside the BMP") << u"\U0001F0CF のカード"_s;
}

void TestReasonsTest::reasonsAreUtf8()
{
    QFETCH(QString, reason);
    QCOMPARE(QByteArray(qPrintable(reason)), reason.toUtf8());
    QCOMPARE(GetACP(), UINT(CP_UTF8));
}

QTEST_APPLESS_MAIN(TestReasonsTest)
#include "tst_testreasons.moc"
