// SPDX-License-Identifier: GPL-3.0-or-later
// Behaviour of the main window and the About window, driven through their real widgets.
#include "mainwindowwidgets.h"
#include "model/tally.h"
#include "testlocale.h"
#include "toplevelwindows.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

// What a key on a focused button of the main window does.
enum class KeyOutcome { SelectsCategory, OpensWindow, EndsProgram, CountsNothing };
// Makes the enum known to Qt's meta-type system, so that it can be a column of a test data table
// and be read back with QFETCH.
Q_DECLARE_METATYPE(KeyOutcome)

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, then init and cleanup around each test function and again
    // around each row of its data table, so every row gets a new main window. A slot whose name
    // ends in _data fills the table for the test of the same name.
    void initTestCase();
    void init();
    void cleanup();

    void startsEmptyWithFocusOnFirstCategory();
    void controlsStandAtTheirPlaces_data();
    void controlsStandAtTheirPlaces();
    void labelsUseTheJapaneseGothicFaceAndTheirColours();
    void captionsKeepTheirFaceAndWidths_data();
    void captionsKeepTheirFaceAndWidths();
    void tabVisitsButtonsInOrder();
    void pressChangesCountOnce_data();
    void pressChangesCountOnce();
    void doubleClickIsTwoPresses();
    void rightPressOpensNoContextMenu();
    void keysOnCharacterButtonCountNothing_data();
    void keysOnCharacterButtonCountNothing();
    void keysClickFocusedButton_data();
    void keysClickFocusedButton();
    void categoryShowsNameAndCountsThenBecomesCurrent();
    void pressAtLimitChangesNothing();
    void loadedCountsShowOnlyAfterSelection();
    void longPathIsElidedInTheMiddle();
    void aboutWindowExistsOnce();
    void aboutLinesShowInFullAtTheirPlaces_data();
    void aboutLinesShowInFullAtTheirPlaces();
    void minimisedWindowIsRestoredByItsButton_data();
    void minimisedWindowIsRestoredByItsButton();
    void closeBoxKeepsOtherWindowsUntilTheLastCloses();
    void programEndsWithItsLastWindow_data();
    void programEndsWithItsLastWindow();
    void endButtonEndsTheProgramAtOnce();

private:
    // Looks the control up below the present m_window, so it can be used between init and cleanup,
    // while that window exists.
    template <typename T = QWidget> T* find(const QString& name) { return control<T>(m_window, name); }
    QString countLabel(int c) { return countLabelText(m_window, c); }
    QWidget* aboutWindow();
    // Opens a window through the main window's button or menu item of that name.
    void use(const QString& buttonOrItem);
    // Runs the event loop until the program ends, and returns whether it did within a few seconds.
    bool programEnds();

    // Owned by this class: init creates the window and cleanup deletes it and resets the pointer.
    // Closing the window in a test must leave the object alive, because cleanup still deletes it.
    MainWindow* m_window = nullptr;
};

void MainWindowTest::initTestCase()
{
    // The returned text is the reason for skipping, and empty means that the locale is there. A
    // skip in initTestCase skips all the tests of the class.
    if (const QString why = missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Has to come before init builds the first window, because captionsKeepTheirFaceAndWidths
    // expects this face in the controls, menus and dialogs.
    useGothicFontEverywhere(); // as the program starts
}

void MainWindowTest::init()
{
    // The tally belongs to the process and not to the window, so it still holds what the previous
    // test left in it. adjustCount works on the current category; choosing category 0 first puts
    // the leftover count in the cell for character 0 and category 0.
    Module1::tally().selectCategory(0);
    Module1::tally().adjustCount(0, 1); // a leftover count that starting the window must clear
    m_window = new MainWindow;
    m_window->show();
    // QApplication::focusWidget() stays null until a window is active, so the focus and Tab tests
    // depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void MainWindowTest::cleanup()
{
    delete m_window;
    m_window = nullptr;
    // Deleting the main window must take the menus, dialogs and About window with it. Tests may
    // therefore leave windows open when they end, and no window carries over into the next test.
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

QWidget* MainWindowTest::aboutWindow()
{
    const QList<QWidget*> found = windowsNamed(u"help_ver"_s);
    // QVERIFY returns without a value, so it can't stand in a function that returns a pointer; a
    // second About window aborts the whole run instead.
    if (found.size() > 1)
        qFatal("two About windows");
    // Gives a null pointer when the list is empty, that is, when no About window exists.
    return found.value(0);
}

void MainWindowTest::use(const QString& buttonOrItem)
{
    // Menu items are tried first and triggered directly, without opening the menu. A name that
    // matches no action is taken as a button and gets a real mouse click.
    if (auto* item = m_window->findChild<QAction*>(buttonOrItem))
        item->trigger();
    else
        QTest::mouseClick(find(buttonOrItem), Qt::LeftButton);
}

bool MainWindowTest::programEnds()
{
    bool timedOut = false;
    // A timer of this call's own, so that it can't fire into a later test.
    QTimer timeout;
    timeout.setSingleShot(true);
    // The lambda refers to a local variable, which holds because the timer is destroyed when this
    // call returns. The exit code 1 also makes exec() return something other than 0.
    connect(&timeout, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    timeout.start(5000);
    // exec() blocks until something ends the loop, so callers must queue the closing or clicking
    // with a timer before they call this. The result is true for an exit code of 0 reached within
    // the 5000 milliseconds.
    return QCoreApplication::exec() == 0 && !timedOut;
}

void MainWindowTest::startsEmptyWithFocusOnFirstCategory()
{
    QCOMPARE(m_window->windowTitle(), u"Quilmet（Quilmet）ver3.00"_s);
    // Measures the client area, so the menu bar and the window frame don't enter into the numbers.
    QCOMPARE(m_window->centralWidget()->size(), QSize(670, 411));
    // Shows that building the window cleared the count of 1 that init had left behind.
    QCOMPARE(Module1::tally().counts(), CountTable{});
    QCOMPARE(int{Module1::tally().currentCategory()}, 0);
    QCOMPARE(find<QLabel>(u"Label1"_s)->text(), QString());
    QCOMPARE(find<QLabel>(u"filepath"_s)->text(), QString());
    // A count label that has not been written yet holds a single space. That differs from "0",
    // which appears once a category is chosen or presses bring a count back to zero.
    for (int c = 0; c < characterCount; ++c)
        QCOMPARE(countLabel(c), u" "_s);
    QCOMPARE(QApplication::focusWidget(), find(u"card_0"_s));
    QCOMPARE(find<QLabel>(u"Label2"_s)->text(), u"右クリックでカウントが減るの"_s);
    QVERIFY(!find<QLabel>(u"Image1"_s)->pixmap().isNull());
    QCOMPARE(find<QLabel>(u"Image1"_s)->pixmap().size(), QSize(400, 60));

    const QList<QAction*> items = m_window->findChild<QMenu*>(u"menu"_s)->actions();
    // Must come before the indexing below: a failed comparison leaves the test here, so items[2]
    // is not read from a shorter list.
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->text(), u"バージョン"_s);
    QCOMPARE(items[1]->text(), u"前回の枚数を呼び出す"_s);
    QCOMPARE(items[2]->text(), u"終了"_s);
    for (const QAction* item : items)
        QVERIFY(item->shortcut().isEmpty());
}

void MainWindowTest::controlsStandAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // Pixels worked out by hand from the twips layout.
    QTest::newRow("banner") << u"Image1"_s << QRect(0, 0, 400, 60) << QString();
    QTest::newRow("first category") << u"card_0"_s << QRect(8, 64, 80, 27) << u"special"_s;
    // The category buttons stand seven to a row, 96 pixels apart, with rows 40 pixels apart. So
    // card_6 is at 8 + 6 * 96 = 584, and card_7 starts again at 8, one row down at 64 + 40 = 104.
    QTest::newRow("end of first row") << u"card_6"_s << QRect(584, 64, 80, 27) << u"pastel"_s;
    QTest::newRow("second row") << u"card_7"_s << QRect(8, 104, 80, 27) << u"leaf"_s;
    QTest::newRow("short ripple name") << u"card_11"_s << QRect(392, 104, 80, 27) << u"ripple1"_s;
    QTest::newRow("third row") << u"card_14"_s << QRect(8, 144, 80, 27) << u"animation2"_s;
    QTest::newRow("last category") << u"card_16"_s << QRect(200, 144, 80, 27) << u"lucky"_s;
    QTest::newRow("path label") << u"filepath"_s << QRect(16, 184, 633, 25) << QString();
    QTest::newRow("category label") << u"Label1"_s << QRect(16, 224, 185, 25) << QString();
    QTest::newRow("hint") << u"Label2"_s << QRect(16, 272, 353, 17) << u"右クリックでカウントが減るの"_s;
    QTest::newRow("first character") << u"number_0"_s << QRect(8, 296, 65, 25) << u"1"_s;
    // The character buttons and the counts below them are 72 pixels apart: number_8 stands at 8 +
    // 8 * 72 = 584, and la_number_8 at 16 + 8 * 72 = 592.
    QTest::newRow("last character") << u"number_8"_s << QRect(584, 296, 65, 25) << u"9"_s;
    QTest::newRow("first count") << u"la_number_0"_s << QRect(16, 328, 49, 25) << u" "_s;
    QTest::newRow("last count") << u"la_number_8"_s << QRect(592, 328, 49, 25) << u" "_s;
    QTest::newRow("save") << u"save"_s << QRect(8, 376, 73, 25) << u"保存"_s;
    QTest::newRow("load") << u"load"_s << QRect(96, 376, 73, 25) << u"呼び出し"_s;
    QTest::newRow("html") << u"html"_s << QRect(184, 376, 73, 25) << u"html出力"_s;
    QTest::newRow("csv") << u"csv"_s << QRect(272, 376, 73, 25) << u"csv出力"_s;
    QTest::newRow("end") << u"end"_s << QRect(568, 376, 81, 25) << u"おわるの"_s;
}

void MainWindowTest::controlsStandAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    QWidget* widget = find(name);
    // geometry() is relative to the parent, so the expected rectangles have a meaning only for
    // direct children of the central widget.
    QCOMPARE(widget->parentWidget(), m_window->centralWidget());
    QCOMPARE(widget->geometry(), geometry);
    // Buttons and labels share no base class that has text(), so the cast decides which one to
    // ask. Every name in the table must belong to a QPushButton or a QLabel, since the other
    // branch uses its cast without a check.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
    } else {
        QCOMPARE(qobject_cast<QLabel*>(widget)->text(), text);
    }

    // Nothing moves when the window grows.
    m_window->resize(900, 700);
    QCOMPARE(widget->geometry(), geometry);
}

void MainWindowTest::labelsUseTheJapaneseGothicFaceAndTheirColours()
{
    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    struct Expected
    {
        QString name;
        qreal pointSize;
        QColor colour;
    };
    // At 96 dots an inch these sizes come to whole pixels: 12 points are 16 pixels, 14.25 points
    // are 14.25 * 96 / 72 = 19, and 9 points are 12.
    const Expected labels[] = {
        {u"filepath"_s, 12, blue}, {u"Label1"_s, 14.25, blue}, {u"la_number_4"_s, 9, red}};
    for (const Expected& expected : labels) {
        auto* label = find<QLabel>(expected.name);
        QCOMPARE(label->font().pointSizeF(), expected.pointSize);
        QCOMPARE(label->palette().color(QPalette::WindowText), expected.colour);
        // The label asks for an installed proportional Japanese Gothic face that has the kana and
        // kanji, by the name it is listed under in this locale, so that Qt need not search its
        // fallbacks for it.
        const QFontInfo resolved(label->font());
        QCOMPARE(label->font().family(), resolved.family());
        QVERIFY2(!resolved.fixedPitch(), qPrintable(resolved.family()));
        QVERIFY(QFontMetrics(label->font()).inFontUcs4(U'減'));
        // Both sides go through QFontInfo, because one installed face can be listed under
        // different names. Comparing the resolved families avoids tying the test to the name used
        // in this locale.
        if (QFontDatabase::hasFamily(u"IPAPGothic"_s))
            QCOMPARE(resolved.family(), QFontInfo(QFont(u"IPAPGothic"_s)).family());
    }
    // The client area is light grey wherever no control stands.
    const QImage client = m_window->centralWidget()->grab().toImage();
    // The three points lie clear of the controls: between the category label, which ends at x =
    // 201, and the right edge; in the corner beyond the end button, which ends at x = 649 and y =
    // 401; and just past the banner, which is 400 pixels wide.
    for (const QPoint free : {QPoint(500, 240), QPoint(660, 405), QPoint(405, 5)})
        QCOMPARE(client.pixelColor(free), QColor(192, 192, 192));
}

void MainWindowTest::captionsKeepTheirFaceAndWidths_data()
{
    QTest::addColumn<QString>("window"); // the button or menu item that opens it, or nothing
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width"); // in pixels, in the Gothic face

    // The widths are those of IPA P Gothic, the face ./quilmet.sh installs, at 96 dots an inch.
    QTest::newRow("category button") << QString() << u"card_14"_s << u"animation2"_s << 64;
    QTest::newRow("file button") << QString() << u"load"_s << u"呼び出し"_s << 45;
    QTest::newRow("hint") << QString() << u"Label2"_s << u"右クリックでカウントが減るの"_s << 144;
    QTest::newRow("menu") << QString() << u"menu"_s << u"バージョン"_s << 52;
    QTest::newRow("dialog button") << u"save"_s << u"exit"_s << u"exit"_s << 20;
    QTest::newRow("dialog name box") << u"csv"_s << u"Text1"_s << u"collection.csv"_s << 76;
    QTest::newRow("About line") << u"ver"_s << u"Label1_2"_s << u"GNU GPL v3 以降で配布します。無保証です。"_s
                                << 309;
}

void MainWindowTest::captionsKeepTheirFaceAndWidths()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, width);
    // Another Gothic face would give other widths without anything being wrong, so the test is
    // skipped instead of failing.
    if (!QFontDatabase::hasFamily(u"IPAPGothic"_s))
        QSKIP("the widths are those of IPA P Gothic, which is not installed here (fonts-ipafont-gothic)");

    // The controls of every window, and the menus, which are windows of their own, draw in the face
    // the program chose, whatever the locale would give them.
    QWidget* widget = nullptr;
    if (window.isEmpty()) {
        widget = find(name);
    } else {
        use(window);
        // The menus are top-level widgets too, but hidden ones, so the visibility check leaves
        // them out. The search goes on until a visible window other than the main one has a
        // control of that name.
        for (QWidget* opened : QApplication::topLevelWidgets()) {
            if (opened != m_window && opened->isVisible() && !widget)
                widget = opened->findChild<QWidget*>(name);
        }
        QVERIFY2(widget, qPrintable(name));
    }
    const QFontInfo resolved(widget->font());
    QCOMPARE(resolved.family(), QFontInfo(QFont(u"IPAPGothic"_s)).family());
    // Measures the text from the table and not the widget's own, so this checks the font of the
    // control and not the caption it shows.
    QCOMPARE(QFontMetrics(widget->font()).horizontalAdvance(text), width);
}

void MainWindowTest::tabVisitsButtonsInOrder()
{
    QStringList expected;
    // The list starts at card_1 because card_0 has the focus when the window opens.
    for (int k = 1; k < categoryCount; ++k)
        expected << u"card_%1"_s.arg(k);
    for (int c = 0; c < characterCount; ++c)
        expected << u"number_%1"_s.arg(c);
    // The Tab order differs from the order on screen: "end" comes right after "save", although it
    // stands at the far right. The closing card_0 shows that the focus wraps round.
    expected << u"save"_s << u"end"_s << u"load"_s << u"html"_s << u"csv"_s << u"card_0"_s;

    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Each Tab goes to whichever widget has the focus now, so one wrong step shows in the rest
        // of the visited list as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void MainWindowTest::pressChangesCountOnce_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("count");

    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << u"1"_s << 1;
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers() << u"-1"_s << -1;
    // The label must keep its single space here. A "0" would mean that the middle button had
    // caused a redraw.
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << u" "_s << 0;
    QTest::newRow("left with shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"1"_s
                                     << 1;
    QTest::newRow("left with alt") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::AltModifier) << u"1"_s << 1;
    QTest::newRow("right with ctrl") << Qt::RightButton << Qt::KeyboardModifiers(Qt::ControlModifier)
                                     << u"-1"_s << -1;
}

void MainWindowTest::pressChangesCountOnce()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, shown);
    QFETCH(int, count);

    QWidget* three = find(u"number_2"_s);
    QTest::mousePress(three, button, modifiers);
    // Compared before the release, which pins the counting to the press itself and not to the
    // button's clicked signal.
    QCOMPARE(countLabel(2), shown);
    QTest::mouseRelease(three, button, modifiers); // neither the release nor the click that follows counts
    QCOMPARE(countLabel(2), shown);

    // Before any category is chosen, presses count into "special"; nothing else shows or changes.
    CountTable expected{};
    // cellIndex takes the character first and the category second: this is number_2 in category 0.
    // Comparing the whole table afterwards also shows that no other cell changed.
    expected[cellIndex(2, 0)] = std::int16_t(count);
    QCOMPARE(Module1::tally().counts(), expected);
    QCOMPARE(find<QLabel>(u"Label1"_s)->text(), QString());
    QCOMPARE(countLabel(1), u" "_s);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    // The middle button counts nothing, so there is no new description to compare in that row.
    if (count != 0)
        QCOMPARE(three->accessibleDescription(), u"special: %1"_s.arg(shown));
}

void MainWindowTest::doubleClickIsTwoPresses()
{
    QWidget* one = find(u"number_0"_s);
    // As the window system delivers it: press, release, then the second press as a double click.
    QTest::mousePress(one, Qt::LeftButton);
    QTest::mouseRelease(one, Qt::LeftButton);
    QTest::mouseDClick(one, Qt::LeftButton);
    QTest::mouseRelease(one, Qt::LeftButton);
    QCOMPARE(countLabel(0), u"2"_s);

    // Starts from the 2 reached above: the press takes it to 1 and the double click to 0. The
    // label then reads "0" and not the blank it started with.
    QTest::mousePress(one, Qt::RightButton);
    QTest::mouseRelease(one, Qt::RightButton);
    QTest::mouseDClick(one, Qt::RightButton);
    QCOMPARE(countLabel(0), u"0"_s);
}

void MainWindowTest::rightPressOpensNoContextMenu()
{
    // Any widget of the window that a context menu request reaches could open a menu for it.
    int requestsPassedOn = 0;
    // A context menu event that a widget ignores is passed on to its parent. Filters on the
    // central widget and on the window therefore see the requests that the button lets through.
    // The filter returns false, so it counts without holding anything back.
    struct RequestCounter : QObject
    {
        int* count;
        explicit RequestCounter(int* count) : count(count) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == QEvent::ContextMenu;
            return false;
        }
    } counter(&requestsPassedOn);
    m_window->installEventFilter(&counter);
    m_window->centralWidget()->installEventFilter(&counter);

    bool menuOpened = false;
    QTimer closer; // closes a menu that opened, even one that waits in its own event loop
    connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuOpened = true;
            popup->close();
        }
    });
    // With an interval of 0 the timer fires whenever an event loop runs, including the loop of a
    // menu that blocks. Without it such a menu would hang the test.
    closer.start(0);

    // A right press as the window system delivers it: the press, then the request for a menu.
    QWidget* seven = find(u"number_6"_s);
    QTest::mousePress(seven, Qt::RightButton, {}, QPoint(10, 10));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), seven->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(seven, &request);
    QTest::mouseRelease(seven, Qt::RightButton, {}, QPoint(10, 10));
    // Gives the timer a turn in case a menu was opened without blocking; otherwise menuOpened
    // could still be false with a menu on screen.
    QCoreApplication::processEvents();

    QVERIFY(!menuOpened);
    QCOMPARE(requestsPassedOn, 0);
    QCOMPARE(countLabel(6), u"-1"_s);
}

void MainWindowTest::keysOnCharacterButtonCountNothing_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("space") << Qt::Key_Space;
    QTest::newRow("return") << Qt::Key_Return;
    QTest::newRow("enter") << Qt::Key_Enter;
}

void MainWindowTest::keysOnCharacterButtonCountNothing()
{
    QFETCH(Qt::Key, key);
    QWidget* five = find(u"number_4"_s);
    // The button has the focus, as it would for a real key press, and still must not count: a key
    // click on a push button normally emits clicked, while counting is tied to the mouse press.
    five->setFocus();
    QTest::keyClick(five, key);
    QCOMPARE(countLabel(4), u" "_s);
    QCOMPARE(Module1::tally().counts(), CountTable{});
}

void MainWindowTest::keysClickFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<KeyOutcome>("outcome");
    QTest::addColumn<QString>("shown"); // the category label's text, or the window that opens

    const Qt::KeyboardModifiers none;
    // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter with this
    // modifier, so the rows cover both keys.
    const Qt::KeyboardModifiers keypad(Qt::KeypadModifier);
    QTest::newRow("space on a category")
        << u"card_3"_s << Qt::Key_Space << none << KeyOutcome::SelectsCategory << u"silky"_s;
    QTest::newRow("enter on a category")
        << u"card_3"_s << Qt::Key_Return << none << KeyOutcome::SelectsCategory << u"silky"_s;
    QTest::newRow("keypad enter on a category")
        << u"card_16"_s << Qt::Key_Enter << keypad << KeyOutcome::SelectsCategory << u"lucky"_s;
    QTest::newRow("enter on save") << u"save"_s << Qt::Key_Return << none << KeyOutcome::OpensWindow
                                   << u"filesave"_s;
    QTest::newRow("keypad enter on load")
        << u"load"_s << Qt::Key_Enter << keypad << KeyOutcome::OpensWindow << u"fileopen"_s;
    QTest::newRow("enter on html") << u"html"_s << Qt::Key_Return << none << KeyOutcome::OpensWindow
                                   << u"savehtml"_s;
    QTest::newRow("keypad enter on csv")
        << u"csv"_s << Qt::Key_Enter << keypad << KeyOutcome::OpensWindow << u"savecsv"_s;
    QTest::newRow("enter on end") << u"end"_s << Qt::Key_Return << none << KeyOutcome::EndsProgram
                                  << QString();
    QTest::newRow("keypad enter on end")
        << u"end"_s << Qt::Key_Enter << keypad << KeyOutcome::EndsProgram << QString();
    QTest::newRow("enter on a character")
        << u"number_4"_s << Qt::Key_Return << none << KeyOutcome::CountsNothing << QString();
    QTest::newRow("keypad enter on a character")
        << u"number_4"_s << Qt::Key_Enter << keypad << KeyOutcome::CountsNothing << QString();
}

void MainWindowTest::keysClickFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(KeyOutcome, outcome);
    QFETCH(QString, shown);

    QWidget* focused = find(button);
    focused->setFocus();
    QCOMPARE(QApplication::focusWidget(), focused);
    if (outcome == KeyOutcome::EndsProgram) {
        // The key has to arrive while the event loop runs, because ending the program has no
        // effect before exec() has started. The references in the lambda stay valid, since
        // programEnds blocks this function until the loop is over.
        QTimer::singleShot(0, m_window, [&] { QTest::keyClick(focused, key, modifiers); });
        QVERIFY(programEnds());
        return;
    }
    QTest::keyClick(focused, key, modifiers);

    switch (outcome) {
    case KeyOutcome::SelectsCategory:
        QCOMPARE(find<QLabel>(u"Label1"_s)->text(), shown);
        // Drops the five characters of "card_" to get the category number: "card_16" gives 16.
        QCOMPARE(int{Module1::tally().currentCategory()}, button.mid(5).toInt());
        break;
    case KeyOutcome::OpensWindow: {
        const QList<QWidget*> opened = windowsNamed(shown);
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.front()->isVisible());
        break;
    }
    case KeyOutcome::CountsNothing:
        QCOMPARE(countLabel(4), u" "_s);
        QCOMPARE(Module1::tally().counts(), CountTable{});
        break;
    case KeyOutcome::EndsProgram:
        break;
    }
    // Checks the reverse for the other outcomes as well: opening a window or pressing a key on a
    // character button must leave the category label empty.
    QCOMPARE(find<QLabel>(u"Label1"_s)->text().isEmpty(), outcome != KeyOutcome::SelectsCategory);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(
        std::count_if(windows.begin(), windows.end(), [](QWidget* window) { return window->isVisible(); }),
        outcome == KeyOutcome::OpensWindow ? 2 : 1);
}

void MainWindowTest::categoryShowsNameAndCountsThenBecomesCurrent()
{
    CountTable counts{};
    // Gives each character a value of its own, so that a label showing the wrong cell is noticed:
    // character 3 gets 3000. Character 4 gets the lowest 16-bit value, which is also the longest
    // text a count can have.
    for (int c = 0; c < characterCount; ++c)
        counts[cellIndex(CharacterIndex(c), 12)] = std::int16_t(c == 4 ? -32768 : c * 1000);
    Module1::tally().replaceCounts(counts);

    QTest::mouseClick(find(u"card_12"_s), Qt::LeftButton);

    QCOMPARE(find<QLabel>(u"Label1"_s)->text(), u"ripple2"_s);
    const QStringList expected = {u"0"_s,    u"1000"_s, u"2000"_s, u"3000"_s, u"-32768"_s,
                                  u"5000"_s, u"6000"_s, u"7000"_s, u"8000"_s};
    for (int c = 0; c < characterCount; ++c) {
        QCOMPARE(countLabel(c), expected[c]);
        // A screen reader hears the count with the category it belongs to.
        QCOMPARE(find(u"number_%1"_s.arg(c))->accessibleDescription(), u"ripple2: "_s + expected[c]);
    }
    QCOMPARE(int{Module1::tally().currentCategory()}, 12);

    // The press has to go to category 12, which the click made current: 8000 - 1 = 7999. The
    // label, the tally and the accessible description must agree on it.
    QTest::mousePress(find(u"number_8"_s), Qt::RightButton);
    QCOMPARE(countLabel(8), u"7999"_s);
    QCOMPARE(int{Module1::tally().count(8, 12)}, 7999);
    QCOMPARE(find(u"number_8"_s)->accessibleDescription(), u"ripple2: 7999"_s);
}

void MainWindowTest::pressAtLimitChangesNothing()
{
    CountTable counts{};
    // These are the two ends of the 16-bit range. One more step in either direction can't be
    // stored, so the press must leave the count alone and not wrap round to the other sign.
    counts[cellIndex(0, 0)] = 32767;
    counts[cellIndex(1, 0)] = -32768;
    Module1::tally().replaceCounts(counts);
    // replaceCounts leaves the labels as they are, so the category is chosen again to bring the
    // two limits on screen.
    QTest::mouseClick(find(u"card_0"_s), Qt::LeftButton);

    QTest::mousePress(find(u"number_0"_s), Qt::LeftButton);
    QTest::mousePress(find(u"number_1"_s), Qt::RightButton);

    QCOMPARE(countLabel(0), u"32767"_s);
    QCOMPARE(countLabel(1), u"-32768"_s);
    QCOMPARE(Module1::tally().counts(), counts);
}

void MainWindowTest::loadedCountsShowOnlyAfterSelection()
{
    QTest::mouseClick(find(u"card_5"_s), Qt::LeftButton);
    CountTable loaded{};
    loaded[cellIndex(0, 5)] = 7;
    loaded[cellIndex(3, 5)] = -2;
    Module1::tally().replaceCounts(loaded); // as a load does: nothing is redrawn

    QCOMPARE(countLabel(0), u"0"_s);
    // The press works on the loaded value, -2 + 1 = -1, and redraws the label of that character
    // alone. Character 0 therefore still shows "0" although the tally already holds 7 for it.
    QTest::mousePress(find(u"number_3"_s), Qt::LeftButton);
    QCOMPARE(countLabel(3), u"-1"_s);
    QCOMPARE(countLabel(0), u"0"_s);

    // Choosing the category that is already current must not be treated as nothing to do, since
    // this is what brings loaded counts on screen.
    QTest::mouseClick(find(u"card_5"_s), Qt::LeftButton);
    QCOMPARE(countLabel(0), u"7"_s);
}

void MainWindowTest::longPathIsElidedInTheMiddle()
{
    auto* label = find<QLabel>(u"filepath"_s);
    // The repeated folder name makes 8 * 13 = 104 characters, far more than fit in the label's 633
    // pixels.
    const QString path = u"/home/collector/"_s + u"とても長いフォルダの名前/"_s.repeated(8) + u"tally.txt"_s;
    m_window->setFilePath(path);

    const QString shown = label->text();
    QVERIFY2(shown != path && shown.contains(u'…'), qPrintable(shown));
    QVERIFY(shown.startsWith(u"/home/"_s));
    QVERIFY(shown.endsWith(u"tally.txt"_s));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
    // The tool tip keeps the whole path, because the label shows it shortened.
    QCOMPARE(label->toolTip(), path);

    m_window->setFilePath(u"/home/collector/tally.txt"_s); // a short path shows whole
    QCOMPARE(label->text(), u"/home/collector/tally.txt"_s);
}

void MainWindowTest::aboutWindowExistsOnce()
{
    QAction* ver = m_window->findChild<QAction*>(u"ver"_s);
    ver->trigger();
    QWidget* about = aboutWindow();
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->windowTitle(), u"バージョン情報"_s);
    QCOMPARE(about->geometry(), QRect(367, 189, 365, 100));
    const auto labels = about->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 3);
    QCOMPARE(about->findChild<QLabel*>(u"Label1_0"_s)->text(), u"Quilmet ver3.00"_s);

    // Makes the main window active first, so that the last check shows the second trigger bringing
    // the existing About window to the front.
    m_window->activateWindow();
    ver->trigger();
    QCOMPARE(aboutWindow(), about);
    // The window system reports a change of activation later, so the comparison is retried instead
    // of made once.
    QTRY_COMPARE(QApplication::activeWindow(), about);
}

void MainWindowTest::aboutLinesShowInFullAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");

    const QColor blue(0, 0, 255);
    QTest::newRow("name and version")
        << u"Label1_0"_s << QRect(8, 16, 257, 17) << u"Quilmet ver3.00"_s << blue;
    QTest::newRow("credit") << u"Label1_1"_s << QRect(136, 56, 225, 17) << u"制作 Quilmet 開発チーム"_s
                            << blue;
    // The About window's client area is 365 by 100 pixels. This line ends at 32 + 329 = 361 across
    // and 80 + 17 = 97 down, so it just stays inside.
    QTest::newRow("licence notice") << u"Label1_2"_s << QRect(32, 80, 329, 17)
                                    << u"GNU GPL v3 以降で配布します。無保証です。"_s << QColor(0, 0, 0);
}

void MainWindowTest::aboutLinesShowInFullAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QColor, colour);

    m_window->findChild<QAction*>(u"ver"_s)->trigger();
    auto* label = aboutWindow()->findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->geometry(), geometry);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->font().family(), gothicFont(12).family());
    QCOMPARE(label->font().pointSizeF(), 12);
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    // A label cuts off what does not fit, so the whole line must fit the face it resolves to.
    const QFontMetrics metrics(label->font());
    // Uses the metrics of the label's own font. In IPA P Gothic the licence notice is 309 pixels
    // wide and its label has 329; another face may need more room.
    QVERIFY2(metrics.horizontalAdvance(text) <= geometry.width(),
             qPrintable(u"%1 pixels wide"_s.arg(metrics.horizontalAdvance(text))));
    QVERIFY(metrics.height() <= geometry.height());
}

void MainWindowTest::minimisedWindowIsRestoredByItsButton_data()
{
    QTest::addColumn<QString>("buttonOrItem");
    QTest::addColumn<QString>("window");
    QTest::newRow("About window") << u"ver"_s << u"help_ver"_s;
    QTest::newRow("save dialog") << u"save"_s << u"filesave"_s;
    QTest::newRow("csv dialog") << u"csv"_s << u"savecsv"_s;
}

void MainWindowTest::minimisedWindowIsRestoredByItsButton()
{
    QFETCH(QString, buttonOrItem);
    QFETCH(QString, window);
    use(buttonOrItem);
    const QList<QWidget*> opened = windowsNamed(window);
    QCOMPARE(opened.size(), 1);
    QWidget* shown = opened.front();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    shown->showMinimized();
    QTRY_VERIFY(shown->windowState() & Qt::WindowMinimized);
    // Moves the activation away from the minimised window, so that restoring and activating it are
    // both left to the second use of the button.
    m_window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_window);

    use(buttonOrItem);
    // Comparing the lists of pointers shows that the same window came back, and that no second one
    // was created beside it.
    QCOMPARE(windowsNamed(window), opened);
    QVERIFY(!(shown->windowState() & Qt::WindowMinimized));
    QVERIFY(shown->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), shown);
}

void MainWindowTest::closeBoxKeepsOtherWindowsUntilTheLastCloses()
{
    m_window->findChild<QAction*>(u"ver"_s)->trigger();
    // A QPointer turns null when its window is deleted, so the check in the lambda can tell a
    // destroyed About window from one that is merely hidden.
    QPointer<QWidget> about = aboutWindow();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    // Goes into category 0, which is current from init, and serves to show that closing the main
    // window doesn't clear the tally.
    Module1::tally().adjustCount(6, 1);

    QTimer::singleShot(0, m_window, [&] {
        m_window->close();
        // A failed check leaves the lambda and not the test function. About then stays open, and
        // programEnds runs until its time limit.
        QVERIFY(about && about->isVisible());
        QCOMPARE(int{Module1::tally().count(6, 0)}, 1);
        QTimer::singleShot(100, about, [&] { about->close(); });
    });
    QVERIFY(programEnds());
}

void MainWindowTest::programEndsWithItsLastWindow_data()
{
    // Each row opens windows from the main window, then closes them in order; the program ends
    // with the last.
    QTest::addColumn<QStringList>("opens");
    QTest::addColumn<QStringList>("closes");
    QTest::newRow("main window alone") << QStringList() << QStringList{u"quilmet"_s};
    QTest::newRow("About window last") << QStringList{u"ver"_s} << QStringList{u"quilmet"_s, u"help_ver"_s};
    QTest::newRow("file dialog last") << QStringList{u"save"_s} << QStringList{u"quilmet"_s, u"filesave"_s};
    QTest::newRow("main window last") << QStringList{u"csv"_s} << QStringList{u"savecsv"_s, u"quilmet"_s};
    QTest::newRow("two file dialogs last")
        << QStringList{u"load"_s, u"html"_s} << QStringList{u"quilmet"_s, u"savehtml"_s, u"fileopen"_s};
    QTest::newRow("About window before a dialog")
        << QStringList{u"ver"_s, u"html"_s} << QStringList{u"help_ver"_s, u"quilmet"_s, u"savehtml"_s};
}

void MainWindowTest::programEndsWithItsLastWindow()
{
    QFETCH(QStringList, opens);
    QFETCH(QStringList, closes);
    for (const QString& name : opens)
        use(name);

    // Closes one window at a time, each in an event of its own as a user would.
    qsizetype closed = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        const QList<QWidget*> found = windowsNamed(closes[closed]);
        // A failed QVERIFY would leave just this lambda, and the timer would call it again 50
        // milliseconds later, so a missing window aborts the run.
        if (found.size() != 1 || !found.front()->isVisible())
            qFatal("%s is not open", qPrintable(closes[closed]));
        found.front()->close();
        // The timer has to stop after the last name, or the next call would read past the end of
        // the list.
        if (++closed == closes.size())
            closer.stop();
    });
    // The pause lets the event loop end between two closes if the program quits too early. Three
    // windows take about 150 milliseconds, well within the limit in programEnds.
    closer.start(50);
    QVERIFY(programEnds());
    QCOMPARE(closed, closes.size()); // not one window earlier
}

void MainWindowTest::endButtonEndsTheProgramAtOnce()
{
    // With the About window open, closing the main window alone would not end the program, so this
    // tells ending it from closing one window.
    m_window->findChild<QAction*>(u"ver"_s)->trigger();
    QTimer::singleShot(0, m_window, [&] { QTest::mouseClick(find(u"end"_s), Qt::LeftButton); });
    QVERIFY(programEnds());

    // The end of the event loop doesn't delete m_window, so the menu item can be tried in a second
    // run of the loop.
    QTimer::singleShot(0, m_window, [&] { m_window->findChild<QAction*>(u"exit"_s)->trigger(); });
    QVERIFY(programEnds());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
