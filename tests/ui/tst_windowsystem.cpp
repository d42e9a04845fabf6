// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows on the window system that a session gives, chosen as the program chooses it:
// the platform the user chose, else X where an X server answers, else Wayland. Started by the
// session test, which names the platform expected (QUILMET_EXPECTED_PLATFORM); the events are Qt's
// own, sent to the real widgets, so that a compositor without a seat can take them.
#include "countfiles/countfiles.h"
#include "dialogtesting.h"
#include "mainwindowwidgets.h"
#include "messageboxanswerer.h"
#include "model/tally.h"
#include "system/displayserver.h"
#include "testfiles.h"
#include "ui/filelists.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Returns the top-level window of an objectName once it is shown, or nothing after some seconds.
QWidget* shownWindow(const QString& name)
{
    QWidget* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible())
                found = window;
        }
        return found != nullptr;
    });
    return found;
}

void press(QWidget* window, const QString& button)
{
    QTest::mouseClick(control<QPushButton>(window, button), Qt::LeftButton);
}

} // namespace

class WindowSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countsSaveLoadAndEnd();
};

void WindowSystemTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), qEnvironmentVariable("QUILMET_EXPECTED_PLATFORM"));
    useGothicFontEverywhere(); // as the program starts
}

void WindowSystemTest::countsSaveLoadAndEnd()
{
    QTemporaryDir files;
    QVERIFY(files.isValid());
    QDir::setCurrent(files.path());
    MessageBoxAnswerer answerer;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Two presses on "3" of "sweet".
    press(&window, u"card_1"_s);
    for (int i = 0; i < 2; ++i)
        QTest::mousePress(control(&window, u"number_3"_s), Qt::LeftButton);
    QCOMPARE(countLabelText(&window, 3), u"2"_s);
    CountTable counted{};
    counted[1 * 9 + 3] = 2;

    // Saved through the save dialog, in the directory it opens on.
    press(&window, u"save"_s);
    QWidget* save = shownWindow(u"filesave"_s);
    QVERIFY(save);
    QVERIFY(QTest::qWaitForWindowExposed(save));
    QVERIFY(waitForStart(save));
    QTest::keyClicks(control<QLineEdit>(save, u"Text1"_s), u"state"_s);
    press(save, u"save"_s);
    QVERIFY(waitForAnswer(save));
    QCOMPARE(answerer.take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    QVERIFY(readFile(files.path() + u"/state"_s) == stateFileBytes(counted));

    // Loaded again through the load dialog after the counts were cleared.
    Module1::tally().replaceCounts(CountTable{});
    press(&window, u"load"_s);
    QWidget* load = shownWindow(u"fileopen"_s);
    QVERIFY(load);
    QVERIFY(QTest::qWaitForWindowExposed(load));
    QVERIFY(waitForStart(load));
    auto* file1 = control<FileList>(load, u"File1"_s);
    QTRY_COMPARE(file1->names(), QStringList{u"state"_s});
    QTest::mouseClick(file1->viewport(), Qt::LeftButton, {},
                      file1->visualRect(file1->model()->index(0, 0)).center());
    press(load, u"open"_s);
    QVERIFY(waitForAnswer(load));
    QCOMPARE(answerer.take(), QList{exclamationBox(u"あのね"_s, u"rm-k用ファイルを呼びだしたよ"_s)});
    QCOMPARE(Module1::tally().counts(), counted);

    // おわるの ends the event loop.
    QTimer::singleShot(0, &window, [&window] { press(&window, u"end"_s); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
}

int main(int argc, char* argv[])
{
    preferXWhereOffered(); // as the program starts
    QApplication application(argc, argv);
    WindowSystemTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsystem.moc"
