// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's standard buttons in Japanese once its translation is installed, and English without it.
#include "testlocale.h"
#include "ui/qttexts.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;

namespace {

// Returns the texts of a message box's OK and Cancel buttons as Qt gives them now.
QStringList standardButtonTexts()
{
    QMessageBox box(QMessageBox::Warning, u"title"_s, u"text"_s, QMessageBox::Ok | QMessageBox::Cancel);
    return {box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
}

} // namespace

class QtTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingTranslationLeavesQtsTexts();
    void standardButtonsSpeakJapanese();
};

void QtTextsTest::initTestCase()
{
    if (const QString why = testing::missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void QtTextsTest::missingTranslationLeavesQtsTexts()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QVERIFY(!installQtJapaneseTexts(*qApp, empty.path()));
    QCOMPARE(standardButtonTexts(), (QStringList{u"OK"_s, u"Cancel"_s}));
}

void QtTextsTest::standardButtonsSpeakJapanese()
{
    const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_ja.qm"_s;
    if (!QFileInfo::exists(file))
        QSKIP(qPrintable(u"Qt's Japanese translation (Debian's qt6-translations-l10n) is not installed: "_s +
                         file));
    QVERIFY(installQtJapaneseTexts(*qApp));
    // The Japanese translation keeps "OK" as it is.
    QCOMPARE(standardButtonTexts(), (QStringList{u"OK"_s, u"キャンセル"_s}));
}

QTEST_MAIN(QtTextsTest)
#include "tst_qttexts.moc"
