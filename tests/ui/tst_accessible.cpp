// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows give a screen reader: the character buttons' counting actions, at the limits too,
// and the file dialog's role and the names of its controls.
#include "findcontrol.h"
#include "mainwindowwidgets.h"
#include "model/tally.h"
#include "testlocale.h"
#include "ui/accessible.h"
#include "ui/filedialog.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

// Checks what Qt's accessibility layer reports for the main window and for a file dialog, using
// real widgets. The accessible interfaces are installed once, before any test builds a window,
// since the queries depend on them. The data-driven test puts a count into the shared tally,
// performs an action through a button's action interface, and then compares the tally, the label's
// text and the accessible texts, which all have to agree. The dialog test reads the role, names
// and value from the queried interfaces.
class AccessibleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void characterActionsCountAsPresses_data();
    void characterActionsCountAsPresses();
    void fileDialogIsADialogWithNamedControls();
};

void AccessibleTest::initTestCase()
{
    // QSKIP in initTestCase skips the whole class, so a machine without the locale reports a skip
    // and not failed comparisons.
    if (const QString why = missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
    useGothicFontEverywhere();
    installAccessibleInterfaces(); // as the program starts
}

void AccessibleTest::characterActionsCountAsPresses_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("shown");

    QTest::newRow("increase from zero") << QAccessibleActionInterface::increaseAction() << 0 << 1 << u"1"_s;
    QTest::newRow("decrease from zero") << QAccessibleActionInterface::decreaseAction() << 0 << -1 << u"-1"_s;
    // 32767 is the largest std::int16_t, and the count has to stay there; an addition that wrapped
    // would give -32768.
    QTest::newRow("increase at the top")
        << QAccessibleActionInterface::increaseAction() << 32767 << 32767 << u"32767"_s;
    QTest::newRow("decrease at the bottom")
        << QAccessibleActionInterface::decreaseAction() << -32768 << -32768 << u"-32768"_s;
    // Setting the focus is an action of the button too. The count stays 5, which tells moving the
    // focus apart from pressing.
    QTest::newRow("focus counts nothing") << QAccessibleActionInterface::setFocusAction() << 5 << 5 << u"5"_s;
}

void AccessibleTest::characterActionsCountAsPresses()
{
    QFETCH(QString, action);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, shown);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Starts from zeros, so the cell for character 4 of category 2 is the single one that can
    // differ when the whole table is compared at the end.
    CountTable counts{};
    counts[cellIndex(4, 2)] = static_cast<std::int16_t>(before);
    Module1::tally().replaceCounts(counts);
    // Selects category 2, the one whose count was set above; the action on number_4 then counts in
    // cell (4, 2).
    QTest::mouseClick(control<QWidget>(&window, u"card_2"_s), Qt::LeftButton);

    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(control<QWidget>(&window, u"number_4"_s));
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    // Object names count from 0 and the names read out from 1, so number_4 is read as 5.
    QCOMPARE(button->text(QAccessible::Name), u"5（レ）"_s);
    QAccessibleActionInterface* actions = button->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(action));
    actions->doAction(action);

    // The braces widen the 16-bit count to int, as QCOMPARE wants both sides of one type.
    QCOMPARE(int{Module1::tally().count(4, 2)}, after);
    QCOMPARE(countLabelText(&window, 4), shown);
    QCOMPARE(button->text(QAccessible::Description), u"character: "_s + shown);
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QWidget>(&window, u"la_number_4"_s))
                 ->text(QAccessible::Name),
             u"5（レ）の枚数："_s + shown);
    // The other characters keep their counts.
    counts[cellIndex(4, 2)] = static_cast<std::int16_t>(after);
    QCOMPARE(Module1::tally().counts(), counts);
}

void AccessibleTest::fileDialogIsADialogWithNamedControls()
{
    QPointer<FileDialog> dialog = new FileDialog(fileDialogRow(FileDialogKind::Open));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(dialog.data());
    QCOMPARE(window->role(), QAccessible::Dialog);
    QCOMPARE(window->text(QAccessible::Name), dialog->windowTitle());

    const std::pair<QString, QString> named[] = {{u"Drive1"_s, u"ドライブ"_s},
                                                 {u"Dir1"_s, u"フォルダ"_s},
                                                 {u"File1"_s, u"ファイル"_s},
                                                 {u"Text1"_s, u"ファイル名"_s}};
    for (const auto& [objectName, name] : named)
        QCOMPARE(QAccessible::queryAccessibleInterface(control<QWidget>(dialog, objectName))
                     ->text(QAccessible::Name),
                 name);
    // The drive selector's value is the drive it shows, once the dialog knows where it opens.
    auto* drives = control<QComboBox>(dialog, u"Drive1"_s);
    // Without this wait the next comparison could pass with two empty texts.
    QTRY_VERIFY(!drives->currentText().isEmpty());
    QCOMPARE(QAccessible::queryAccessibleInterface(drives)->text(QAccessible::Value), drives->currentText());
    delete dialog;
}

QTEST_MAIN(AccessibleTest)
#include "tst_accessible.moc"
