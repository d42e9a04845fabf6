// SPDX-License-Identifier: GPL-3.0-or-later
// Which windows a modal box blocks, and what the activation of a blocked window does: it brings the
// box forward and rings once.
#include "testlocale.h"
#include "ui/blockedwindows.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace quilmet;

namespace {

// Builds three plain windows for each test row, puts a message box on one of them, and checks both
// isBlockedWindow and the alert that installBlockedWindowAlert sets up. The alert's callback adds
// to this counter, which the tests read; init sets it to 0 after its windows have been shown, so
// that a row counts from its own start. cleanup deletes the top-level windows and waits until no
// window is modal, because a leftover box would block the windows of the next row.
int rings = 0;

} // namespace

class BlockedWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void blockedWindows_data();
    void blockedWindows();
    void activatingABlockedWindowBringsTheBoxForward_data();
    void activatingABlockedWindowBringsTheBoxForward();

private:
    QWindow* windowOf(const QString& name) const;

    // QPointers, because cleanup deletes the windows through the application's list; these members
    // then turn null instead of dangling.
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_dialog;
    QPointer<QWidget> m_other;
};

void BlockedWindowsTest::initTestCase()
{
    if (const QString why = testing::missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // The alert belongs to the application and not to one window, so installing it once serves the
    // rows that follow.
    installBlockedWindowAlert(*qApp, [] { ++rings; });
}

void BlockedWindowsTest::init()
{
    // A main window, a tool window of the program without a parent (as the file dialogs are), and
    // another one.
    m_main = new QWidget;
    m_main->setObjectName(u"main"_s);
    m_dialog = new QWidget(nullptr, Qt::Tool);
    m_dialog->setObjectName(u"dialog"_s);
    m_other = new QWidget;
    m_other->setObjectName(u"other"_s);
    for (QWidget* window : {m_main.data(), m_dialog.data(), m_other.data()}) {
        window->resize(200, 100);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    rings = 0;
}

void BlockedWindowsTest::cleanup()
{
    // A window deletes the windows that stand on it.
    QList<QPointer<QWidget>> windows;
    // Gathered as QPointers before anything is deleted: deleting the dialog also deletes the box
    // on it and the window on that box. Their entries then turn null, and deleting null does
    // nothing.
    for (QWidget* top : QApplication::topLevelWidgets())
        windows.append(top);
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
    QTRY_VERIFY(!QGuiApplication::modalWindow());
}

// Searches the top-level widgets by object name, so it finds the box, the window on it and the
// menu as well as the windows of init. Returns null for a name that has no window yet.
// blockedWindows asks for "box" before there is one, and so expects isBlockedWindow to say no to
// null.
QWindow* BlockedWindowsTest::windowOf(const QString& name) const
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name)
            return top->windowHandle();
    }
    return nullptr;
}

void BlockedWindowsTest::blockedWindows_data()
{
    QTest::addColumn<Qt::WindowModality>("modality");
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QStringList>("free");

    QTest::newRow("a box over the whole program")
        << Qt::ApplicationModal << QStringList{u"main"_s, u"dialog"_s, u"other"_s}
        << QStringList{u"box"_s, u"on the box"_s, u"menu"_s};
    // A window-modal box blocks the window it stands on and that window's ancestors. The dialog
    // has no parent, so the main window and the other one stay free.
    QTest::newRow("a box over its own window")
        << Qt::WindowModal << QStringList{u"dialog"_s}
        << QStringList{u"main"_s, u"other"_s, u"box"_s, u"on the box"_s};
}

void BlockedWindowsTest::blockedWindows()
{
    QFETCH(Qt::WindowModality, modality);
    QFETCH(QStringList, blocked);
    QFETCH(QStringList, free);

    for (const QString& name : blocked + free)
        QVERIFY2(!isBlockedWindow(windowOf(name)), qPrintable(name + u" is blocked with no box up"_s));

    // The box stands on the dialog, as a file dialog's message does; a window can stand on the box.
    auto* box = new QMessageBox(QMessageBox::Warning, u"t"_s, u"x"_s, QMessageBox::Ok, m_dialog);
    box->setObjectName(u"box"_s);
    // Set before show, because Qt doesn't apply a change of modality to a window that is already
    // visible.
    box->setWindowModality(modality);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTRY_COMPARE(QGuiApplication::modalWindow(), box->windowHandle());
    auto* onTheBox = new QWidget(box, Qt::Window);
    onTheBox->setObjectName(u"on the box"_s);
    onTheBox->show();
    QVERIFY(QTest::qWaitForWindowExposed(onTheBox));
    auto* menu = new QMenu(m_main);
    menu->setObjectName(u"menu"_s);
    menu->addAction(u"a"_s);
    // popup returns at once, where exec would hold the test until the menu closed.
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    for (const QString& name : blocked)
        QVERIFY2(isBlockedWindow(windowOf(name)), qPrintable(name + u" is not blocked"_s));
    for (const QString& name : free)
        QVERIFY2(!isBlockedWindow(windowOf(name)), qPrintable(name + u" is blocked"_s));
    menu->close();

    box->close();
    QTRY_VERIFY(!QGuiApplication::modalWindow());
    for (const QString& name : blocked)
        QVERIFY2(!isBlockedWindow(windowOf(name)), qPrintable(name + u" stays blocked"_s));
}

void BlockedWindowsTest::activatingABlockedWindowBringsTheBoxForward_data()
{
    QTest::addColumn<QString>("activated");
    QTest::newRow("the main window") << u"main"_s;
    QTest::newRow("the window that the box stands on") << u"dialog"_s;
}

void BlockedWindowsTest::activatingABlockedWindowBringsTheBoxForward()
{
    QFETCH(QString, activated);
    auto* box = new QMessageBox(QMessageBox::Warning, u"t"_s, u"x"_s, QMessageBox::Ok, m_dialog);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    box->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    // Showing and activating the box itself must not ring.
    QCOMPARE(rings, 0);

    // The offscreen platform lets the blocked window take the focus, as a window manager may.
    windowOf(activated)->requestActivate();
    QTRY_COMPARE(rings, 1);
    QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    // Compared again after the focus has come back, since a ring caused by bringing the box
    // forward would make this 2.
    QCOMPARE(rings, 1);

    // Once the box is gone, the same activation rings nothing.
    box->close();
    QTRY_VERIFY(!QGuiApplication::modalWindow());
    windowOf(activated)->requestActivate();
    // Waits until the window has the focus, so that the count is read after the activation was
    // handled.
    QTRY_COMPARE(QGuiApplication::focusWindow(), windowOf(activated));
    QCOMPARE(rings, 1);
}

QTEST_MAIN(BlockedWindowsTest)
#include "tst_blockedwindows.moc"
