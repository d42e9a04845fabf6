// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs on Windows: drive letters in the drive selector, paths with "\", drives without a
// medium, and Qt's own texts in Japanese from the executable itself.
#include "countfiles/countfiles.h"
#include "dialogtesting.h"
#include "messageboxanswerer.h"
#include "model/tally.h"
#include "testfiles.h"
#include "toplevelwindows.h"
#include "ui/filedialog.h"
#include "ui/filelists.h"
#include "ui/mainwindow.h"
#include "ui/qttexts.h"

#include <memory>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Returns the drive letters of the system as the drive selector should show them, sorted.
QStringList driveRoots()
{
    QStringList roots;
    for (const QFileInfo& drive : QDir::drives())
        roots.append(QDir::toNativeSeparators(drive.absoluteFilePath()));
    roots.sort(Qt::CaseInsensitive);
    return roots;
}

// Lists the drives as a key pressed on the drive selector does, and returns them. (Dropping the list
// down and up again at once, as the tests on Linux do, crashes the test under Wine.)
QStringList reachForDrives(QComboBox* drive1)
{
    QTest::keyClick(drive1, Qt::Key_Shift);
    QStringList drives;
    for (int i = 0; i < drive1->count(); ++i)
        drives.append(drive1->itemText(i));
    return drives;
}

} // namespace

class WindowsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void driveSelectorListsEveryDriveLetter();
    void saveShowsThePathWithBackslashes();
    void pathAtADrivesRootDoublesTheBackslash();
    void driveWithoutMediumIsNotReady();
    void nameBoxMenuSpeaksJapanese();

private:
    QTemporaryDir* m_temp = nullptr;
    MainWindow* m_window = nullptr;
    MessageBoxAnswerer* m_answerer = nullptr;
    QString m_startDirectory;
};

void WindowsDialogTest::initTestCase()
{
    m_startDirectory = QDir::currentPath();
}

void WindowsDialogTest::init()
{
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    QVERIFY(QDir::setCurrent(m_temp->path()));
    m_window = new MainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_answerer = new MessageBoxAnswerer;
}

void WindowsDialogTest::cleanup()
{
    delete m_answerer;
    delete m_window;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<FileDialog*>(window))
            delete window;
    }
    QDir::setCurrent(m_startDirectory);
    delete m_temp;
    recordedPaths.clear();
}

void WindowsDialogTest::driveSelectorListsEveryDriveLetter()
{
    auto* window = new FileDialog(fileDialogRow(FileDialogKind::Save));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(waitForStart(window));
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    // The drive of the current directory is the one selected.
    QCOMPARE(drive1->currentText(), QDir::toNativeSeparators(QStorageInfo(QDir::currentPath()).rootPath()));

    const QStringList shown = reachForDrives(drive1);

    QCOMPARE(shown, driveRoots());
    const QRegularExpression driveLetter(u"^[A-Z]:\\\\$"_s);
    for (const QString& root : shown)
        QVERIFY2(driveLetter.match(root).hasMatch(), qPrintable(root));
}

void WindowsDialogTest::saveShowsThePathWithBackslashes()
{
    // Through the main window's button, as a user saves.
    QTest::mouseClick(control(m_window, u"save"_s), Qt::LeftButton);
    const QList<QWidget*> opened = windowsNamed(u"filesave"_s);
    QCOMPARE(opened.size(), 1);
    QWidget* const window = opened.front();
    QVERIFY(waitForStart(window));
    QTest::keyClicks(control(window, u"Text1"_s), u"tally"_s);
    QTest::mouseClick(control(window, u"save"_s), Qt::LeftButton);
    QVERIFY(waitForAnswer(window));

    const QString path = QDir::toNativeSeparators(QDir::currentPath()) + u"\\tally"_s;
    QVERIFY(!path.contains(u'/'));
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    QCOMPARE(m_window->findChild<QLabel*>(u"filepath"_s)->toolTip(), path);
    QCOMPARE(readFile(path), stateFileBytes(Module1::tally().counts()));
}

void WindowsDialogTest::pathAtADrivesRootDoublesTheBackslash()
{
    FileDialogRow row = fileDialogRow(FileDialogKind::Save);
    // Nothing is written at the root: the test only sees the path the dialog forms.
    row.operation = recordPath;
    const QString root = QStorageInfo(m_temp->path()).rootPath();
    QVERIFY(QDir::setCurrent(root));
    auto* window = new FileDialog(row);
    QStringList used;
    connect(window, &FileDialog::filePathUsed, [&](const QString& path) { used.append(path); });
    window->show();
    QVERIFY(waitForStart(window));
    QTest::keyClicks(control(window, u"Text1"_s), u"tally"_s);
    QTest::mouseClick(control(window, u"save"_s), Qt::LeftButton);
    QVERIFY(waitForAnswer(window));

    // A root already ends in "\", and the doubled separator, which Windows takes as one, stays.
    const QString path = QDir::toNativeSeparators(root) + u"\\tally"_s;
    QVERIFY(path.endsWith(u":\\\\tally"_s));
    QCOMPARE(recordedPaths, QStringList{path});
    QCOMPARE(used, QStringList{path});
}

void WindowsDialogTest::driveWithoutMediumIsNotReady()
{
    QString empty;
    for (const QString& root : driveRoots()) {
        if (!QStorageInfo(root).isReady())
            empty = root;
    }
    // Under Wine the test's runner maps a drive letter to a folder that does not exist.
    if (empty.isEmpty())
        QSKIP("every drive of this system has a medium");
    auto* window = new FileDialog(fileDialogRow(FileDialogKind::Save));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(waitForStart(window));
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);

    reachForDrives(drive1);
    drive1->setCurrentIndex(drive1->findText(empty));
    QVERIFY(waitForAnswer(window));

    QCOMPARE(m_answerer->take(),
             QList{exclamationBox(u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s)});
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), QDir::currentPath());
}

void WindowsDialogTest::nameBoxMenuSpeaksJapanese()
{
    // From the executable's own resources, as the program loads them at its start: no file beside it.
    QCOMPARE(qtTranslationsFolder(), u":/qt/translations"_s);
    QVERIFY(installQtJapaneseTexts(*qApp));
    auto* window = new FileDialog(fileDialogRow(FileDialogKind::Save));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(waitForStart(window));
    auto* text1 = control<QLineEdit>(window, u"Text1"_s);
    QTest::keyClicks(text1, u"tally"_s);

    const std::unique_ptr<QMenu> menu(text1->createStandardContextMenu());

    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text().section(u'\t', 0, 0));
    }
    QCOMPARE(texts, (QStringList{u"元に戻す(&U)"_s, u"やり直す(&R)"_s, u"切り取り(&T)"_s, u"コピー(&C)"_s,
                                 u"貼り付け(&P)"_s, u"削除"_s, u"すべてを選択"_s}));
}

QTEST_MAIN(WindowsDialogTest)
#include "tst_windowsdialog.moc"
