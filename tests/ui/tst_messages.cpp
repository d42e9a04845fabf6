// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes as the user reads them: the whole text, a long path wrapped, never cut.
#include "testlocale.h"
#include "ui/fonts.h"
#include "ui/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace quilmet;

namespace {

// What a box showed, measured while it was up.
struct ShownBox
{
    QString text;
    QRect box;
    QSize label;
    int widestLine = 0;   // the narrowest the label can be without cutting a word
    int neededHeight = 0; // the height the label's lines take at its width
};

// Shows an exclamation and measures it before pressing its OK.
ShownBox showAndMeasure(const QString& title, const QString& text)
{
    ShownBox shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        // The box's zero-width spaces only allow a line break: the user reads the text without them.
        shown.text = label->text().remove(QChar(u'\u200b'));
        shown.box = box->geometry();
        shown.label = label->size();
        shown.widestLine = label->minimumSizeHint().width();
        shown.neededHeight = label->heightForWidth(label->width());
        box->button(QMessageBox::Ok)->click();
    });
    showExclamation(nullptr, title, text);
    return shown;
}

QString longPath(const QString& name)
{
    return u"/home/user/tallies/"_s + name + u"/state"_s;
}

} // namespace

class MessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void longPathIsWrappedWhole_data();
    void longPathIsWrappedWhole();
};

void MessagesTest::initTestCase()
{
    if (const QString why = testing::missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
    useGothicFontEverywhere(); // as the program starts
}

void MessagesTest::longPathIsWrappedWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a name of 255 letters") << longPath(QString(255, u'a'));
    QTest::newRow("a name of 120 letters") << longPath(QString(120, u'n'));
    QTest::newRow("a name of 100 characters beyond the BMP")
        << longPath(QString(100, u'x').replace(u"x"_s, u"\U0001F0A1"_s));
    QTest::newRow("many short folders") << longPath(QStringList(60, u"ab"_s).join(u'/'));
    QTest::newRow("Japanese names") << longPath(QString(120, u'名'));
}

void MessagesTest::longPathIsWrappedWhole()
{
    QFETCH(QString, path);
    const QString text = u"保存できなかったよ\n%1\n名前が長すぎます"_s.arg(path);
    const ShownBox shown = showAndMeasure(u"保存できなかったよ"_s, text);
    QCOMPARE(shown.text, text);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(shown.box.width() <= screen.width(), qPrintable(u"the box is %1 wide"_s.arg(shown.box.width())));
    QVERIFY2(
        shown.widestLine <= shown.label.width(),
        qPrintable(u"a line of %1 pixels is cut at %2"_s.arg(shown.widestLine).arg(shown.label.width())));
    QVERIFY2(
        shown.neededHeight <= shown.label.height(),
        qPrintable(u"lines of %1 pixels are cut at %2"_s.arg(shown.neededHeight).arg(shown.label.height())));
}

QTEST_MAIN(MessagesTest)
#include "tst_messages.moc"
