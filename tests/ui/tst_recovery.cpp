// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with the recovery copy: presses reach the copy, and the menu item loads the last
// run's copy as a load does, driven through the real widgets.
#include "dialogtesting.h"
#include "mainwindowwidgets.h"
#include "messageboxanswerer.h"
#include "recovery/recoverycopy.h"
#include "testfiles.h"
#include "testlocale.h"
#include "toplevelwindows.h"
#include "ui/filelists.h"
#include "ui/mainwindow.h"

#include <memory>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

Q_DECLARE_METATYPE(quilmet::CountTable)

namespace {

const QString ownName = u"20261220-120000-000-500.txt"_s;
const QString earlierName = u"20261219-235959-999-400.txt"_s;

// Returns a table in which every count of category k is k × 10 + c, so that each label tells its cell.
CountTable countsOfTheirCells()
{
    CountTable counts{};
    for (int k = 0; k < categoryCount; ++k) {
        for (int c = 0; c < characterCount; ++c)
            counts[cellIndex(CharacterIndex(c), CategoryIndex(k))] = std::int16_t(k * 10 + c);
    }
    return counts;
}

} // namespace

class RecoveryWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuHoldsItsThreeItemsInOrder();
    void pressesReachTheCopy();
    void loadThroughTheDialogStartsANewCopy();
    void menuItemLoadsTheLastRunsCopy_data();
    void menuItemLoadsTheLastRunsCopy();
    void menuItemWithoutCopyKeeping();
    void menuItemLeavesCountsItCannotKeep();

private:
    template <typename T = QWidget> T* find(const QString& name) { return control<T>(m_window.get(), name); }
    QStringList countLabels();

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<RecoveryCopy> m_copy;
    std::unique_ptr<MainWindow> m_window;
};

void RecoveryWindowTest::initTestCase()
{
    if (const QString why = missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void RecoveryWindowTest::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_copy = std::make_unique<RecoveryCopy>(m_temp->filePath(u"quilmet"_s), ownName);
    m_window = std::make_unique<MainWindow>();
    m_window->setRecoveryCopy(m_copy.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void RecoveryWindowTest::cleanup()
{
    m_window.reset();
    m_copy.reset();
    m_temp.reset();
}

QStringList RecoveryWindowTest::countLabels()
{
    QStringList texts;
    for (int c = 0; c < characterCount; ++c)
        texts.append(countLabelText(m_window.get(), c));
    return texts;
}

void RecoveryWindowTest::menuHoldsItsThreeItemsInOrder()
{
    QStringList texts;
    QStringList names;
    for (const QAction* item : find<QMenu>(u"menu"_s)->actions()) {
        texts.append(item->text());
        names.append(item->objectName());
        QVERIFY(item->shortcut().isEmpty());
    }
    QCOMPARE(texts, (QStringList{u"バージョン"_s, u"前回の枚数を呼び出す"_s, u"終了"_s}));
    QCOMPARE(names, (QStringList{u"ver"_s, u"previous"_s, u"exit"_s}));
}

void RecoveryWindowTest::pressesReachTheCopy()
{
    QSignalSpy written(m_copy.get(), &RecoveryCopy::written);
    QTest::mouseClick(find(u"card_2"_s), Qt::LeftButton);
    for (int i = 0; i < 3; ++i)
        QTest::mousePress(find(u"number_4"_s), Qt::LeftButton);
    QTest::mousePress(find(u"number_0"_s), Qt::RightButton);
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 5000);
    CountTable counts{};
    counts[cellIndex(4, 2)] = 3;
    counts[cellIndex(0, 2)] = -1;
    QCOMPARE(readFile(m_copy->ownPath()), stateFileBytes(counts));
    // A category press changes no count, and writes nothing.
    QTest::mouseClick(find(u"card_3"_s), Qt::LeftButton);
    QVERIFY(m_copy->flush(QDeadlineTimer(5000)));
    QCoreApplication::processEvents();
    QCOMPARE(written.size(), 1);
}

void RecoveryWindowTest::loadThroughTheDialogStartsANewCopy()
{
    QVERIFY(writeFile(m_temp->filePath(u"a-state"_s), *stateFileBytes(distinctCounts())));
    // Counts of the run's own, not yet written when the load comes.
    QTest::mousePress(find(u"number_2"_s), Qt::LeftButton);
    const CountTable pressed = Module1::tally().counts();
    // The dialog opens on the current directory.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_temp->path()));
    QTest::mouseClick(find(u"load"_s), Qt::LeftButton);
    const QList<QWidget*> dialogs = windowsNamed(u"fileopen"_s);
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(waitForStart(dialogs.front()));
    QDir::setCurrent(previous);
    auto* files = dialogs.front()->findChild<FileList*>(u"File1"_s);
    QVERIFY(files);
    const qsizetype row = files->names().indexOf(u"a-state"_s);
    QVERIFY(row >= 0);
    const QModelIndex index = files->model()->index(int(row), 0);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(index).center());
    QCOMPARE(files->selectedName(), u"a-state"_s);

    MessageBoxAnswerer answerer;
    QTest::mouseClick(dialogs.front()->findChild<QPushButton*>(u"open"_s), Qt::LeftButton);
    QVERIFY(waitForAnswer(dialogs.front()));
    QCOMPARE(answerer.take().size(), 1);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    // The loaded counts go to a copy of their own; the pressed ones stay in the first.
    QVERIFY(m_copy->flush(QDeadlineTimer(5000)));
    QVERIFY(m_copy->ownPath() != m_temp->filePath(u"quilmet/"_s + ownName));
    QCOMPARE(readFile(m_copy->ownPath()), stateFileBytes(distinctCounts()));
    QCOMPARE(readFile(m_temp->filePath(u"quilmet/"_s + ownName)), stateFileBytes(pressed));

    // The menu item right after brings back the counts from before the load.
    find<QAction>(u"previous"_s)->trigger();
    QList<AnsweredBox> boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes += answerer.take()).isEmpty(), 5000);
    QCOMPARE(boxes, QList{exclamationBox(u"あのね"_s, u"前回の枚数を呼び出したよ"_s)});
    QCOMPARE(Module1::tally().counts(), pressed);
}

void RecoveryWindowTest::menuItemLoadsTheLastRunsCopy_data()
{
    QTest::addColumn<QByteArray>("copy"); // null: no copy of an earlier run
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // %1 the copy's path
    QTest::addColumn<QString>("name"); // the copy's

    QTest::newRow("copy") << *stateFileBytes(countsOfTheirCells()) << true << u"あのね"_s
                          << u"前回の枚数を呼び出したよ"_s << earlierName;
    QTest::newRow("none") << QByteArray() << false << u"あのね"_s << u"前回の枚数はないよ"_s << earlierName;
    QTest::newRow("bad copy")
        << crlfLines({"1", "2", "-"}) << false << u"呼び出せなかったよ"_s
        << u"ファイルを呼び出せなかったよ。\n%1\n3行目の1番目の値：整数ではない値があります"_s << earlierName;
    // Another run's copy, newer than this run's: past this run's, the oldest, the walk starts again.
    QTest::newRow("newer copy") << *stateFileBytes(countsOfTheirCells()) << true << u"あのね"_s
                                << u"いちばん古い枚数の次なので、いちばん新しい枚数を呼び出したよ"_s
                                << u"20261220-120001-000-600.txt"_s;
}

void RecoveryWindowTest::menuItemLoadsTheLastRunsCopy()
{
    QFETCH(QByteArray, copy);
    QFETCH(bool, loads);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, name);
    const QString folder = m_temp->filePath(u"quilmet"_s);
    const QString path = QDir::toNativeSeparators(folder + u'/' + name);
    if (!copy.isNull()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(path, copy));
    }
    // This run's own copy holds the counts of now, where the walk starts.
    QTest::mouseClick(find(u"card_5"_s), Qt::LeftButton);
    QTest::mousePress(find(u"number_8"_s), Qt::LeftButton);
    QVERIFY(m_copy->flush(QDeadlineTimer(5000)));
    QVERIFY(QFile::exists(m_copy->ownPath()));
    m_window->setFilePath(u"/home/user/kept-state"_s);
    const QStringList before = countLabels();
    const CountTable countsBefore = Module1::tally().counts();

    MessageBoxAnswerer answerer;
    find<QAction>(u"previous"_s)->trigger();
    QList<AnsweredBox> boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes += answerer.take()).isEmpty(), 5000);
    QCOMPARE(boxes, QList{exclamationBox(title, text.contains(u"%1"_s) ? text.arg(path) : text)});

    // As after a load: nothing is redrawn, the path label keeps the user's file.
    QCOMPARE(countLabels(), before);
    QCOMPARE(find<QLabel>(u"filepath"_s)->text(), u"/home/user/kept-state"_s);
    QCOMPARE(Module1::tally().counts(), loads ? countsOfTheirCells() : countsBefore);
    // The next category press shows the counts.
    QTest::mouseClick(find(u"card_7"_s), Qt::LeftButton);
    QStringList expected;
    for (int c = 0; c < characterCount; ++c)
        expected.append(QString::number(loads ? 70 + c : 0));
    QCOMPARE(countLabels(), expected);
    if (!loads)
        return;
    // The loaded counts stay in the copy they came from; the first press after them goes to a new
    // copy of this run's, and the copy before keeps the counts from before the item.
    const QString copyBefore = m_temp->filePath(u"quilmet/"_s + ownName);
    QVERIFY(m_copy->flush(QDeadlineTimer(5000)));
    QVERIFY(!QFile::exists(m_copy->ownPath()));
    QTest::mousePress(find(u"number_0"_s), Qt::LeftButton);
    QVERIFY(m_copy->flush(QDeadlineTimer(5000)));
    QVERIFY(m_copy->ownPath() != copyBefore);
    QCOMPARE(readFile(m_copy->ownPath()), stateFileBytes(Module1::tally().counts()));
    QCOMPARE(readFile(copyBefore), stateFileBytes(countsBefore));
    QCOMPARE(readFile(path), copy);
}

void RecoveryWindowTest::menuItemWithoutCopyKeeping()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    MessageBoxAnswerer answerer;
    find<QAction>(u"previous"_s)->trigger();
    QList<AnsweredBox> boxes;
    QTRY_VERIFY(!(boxes += answerer.take()).isEmpty());
    QCOMPARE(boxes, QList{exclamationBox(u"あのね"_s, u"前回の枚数はないよ"_s)});
}

void RecoveryWindowTest::menuItemLeavesCountsItCannotKeep()
{
    // The state folder's place is taken by a file: no copy can be written.
    QVERIFY(writeFile(m_temp->filePath(u"file"_s), "not a folder"));
    m_copy = std::make_unique<RecoveryCopy>(m_temp->filePath(u"file/quilmet"_s), ownName);
    m_window->setRecoveryCopy(m_copy.get());
    QTest::mouseClick(find(u"card_1"_s), Qt::LeftButton);
    QTest::mousePress(find(u"number_3"_s), Qt::LeftButton);
    const CountTable counts = Module1::tally().counts();

    MessageBoxAnswerer answerer;
    find<QAction>(u"previous"_s)->trigger();
    QList<AnsweredBox> boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes += answerer.take()).isEmpty(), 5000);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front().title, u"呼び出さなかったよ"_s);
    QVERIFY2(boxes.front().text.startsWith(
                 u"いまの枚数を写しに残せないので、前回の枚数は呼び出さなかったよ。\n"_s + m_copy->ownPath() +
                 u"\n"_s),
             qPrintable(boxes.front().text));
    QCOMPARE(Module1::tally().counts(), counts);
}

QTEST_MAIN(RecoveryWindowTest)
#include "tst_recovery.moc"
