// SPDX-License-Identifier: GPL-3.0-or-later
// Behaviour of the four file dialogs, driven through their real widgets in a temporary directory.
#include "countfiles/countfiles.h"
#include "dialogtesting.h"
#include "messageboxanswerer.h"
#include "model/tally.h"
#include "otheruser.h"
#include "system/filesystem.h"
#include "testfiles.h"
#include "testlocale.h"
#include "toplevelwindows.h"
#include "ui/filedialog.h"
#include "ui/filelists.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// What a test expects of one dialog; the texts are written out here so that a slip in the
// dialog table shows.
struct DialogCase
{
    // Looks up the program's own row for the same dialog through fileDialogRow, where a test
    // builds the dialog itself or needs its file operation.
    FileDialogKind kind;
    // Object name of the main window's button that openFromMainWindow clicks.
    QString mainButton;
    // The name that windowsNamed looks for; it also begins the names of the data rows.
    QString window;
    QString caption;
    QString heading;
    // Object name of the action button. It can differ from the text on the button: the html
    // dialog's is savehtml and shows "html".
    QString action;
    QString actionCaption;
    // Text of the box after a success, whose title is あのね for all four dialogs.
    QString successMessage;
    QString failureTitle;
    // Text of the box when there is nothing to act on: no typed name, or for Open no selected
    // file.
    QString missingNameMessage;
    // Whether a success puts the path into the main window's filepath label. The two exports leave
    // the label as it was.
    bool setsFilePath;
    // Makes the bytes the action should write for a table. It is null for Open, which writes
    // nothing, so a test has to check for null or leave Open out before calling it. The result is
    // dereferenced without a check, so it needs counts that give a value.
    std::optional<QByteArray> (*bytes)(const CountTable& counts);
};

// The data functions store an index into this array, not a kind: 0 saves, 1 opens, 2 writes html
// and 3 writes csv. openCase and the literal numbers in failedActionKeepsDialogCountsAndLabel_data
// depend on this order.
const DialogCase dialogCases[] = {
    {
        .kind = FileDialogKind::Save,
        .mainButton = u"save"_s,
        .window = u"filesave"_s,
        .caption = u"file save"_s,
        .heading = u"file save"_s,
        .action = u"save"_s,
        .actionCaption = u"save"_s,
        .successMessage = u"現在の状態を保存したよ"_s,
        .failureTitle = u"保存できなかったよ"_s,
        .missingNameMessage = u"ファイル名を入れてね"_s,
        .setsFilePath = true,
        .bytes = stateFileBytes,
    },
    {
        .kind = FileDialogKind::Open,
        .mainButton = u"load"_s,
        .window = u"fileopen"_s,
        .caption = u"file open"_s,
        .heading = u"file open"_s,
        .action = u"open"_s,
        .actionCaption = u"open"_s,
        .successMessage = u"rm-k用ファイルを呼びだしたよ"_s,
        .failureTitle = u"呼び出せなかったよ"_s,
        .missingNameMessage = u"呼び出すファイルを選んでね"_s,
        .setsFilePath = true,
        .bytes = nullptr,
    },
    {
        .kind = FileDialogKind::Html,
        .mainButton = u"html"_s,
        .window = u"savehtml"_s,
        .caption = u"save html"_s,
        .heading = u"save html"_s,
        .action = u"savehtml"_s,
        .actionCaption = u"html"_s,
        .successMessage = u"htmlファイルを作ったよ"_s,
        .failureTitle = u"書き出せなかったよ"_s,
        .missingNameMessage = u"ファイル名を入れてね"_s,
        .setsFilePath = false,
        .bytes = htmlExportBytes,
    },
    {
        .kind = FileDialogKind::Csv,
        .mainButton = u"csv"_s,
        .window = u"savecsv"_s,
        .caption = u"save csv"_s,
        .heading = u"save csv"_s,
        .action = u"savecsv"_s,
        .actionCaption = u"csv"_s,
        .successMessage = u"csvファイルを作ったよ"_s,
        .failureTitle = u"書き出せなかったよ"_s,
        .missingNameMessage = u"ファイル名を入れてね"_s,
        .setsFilePath = false,
        .bytes = csvExportBytes,
    },
};
// Has to follow the Open entry if dialogCases is reordered: tests compare with it to decide
// between selecting a file and typing a name.
constexpr int openCase = 1;

// What a key pressed on a file dialog does.
enum class KeyOnDialog { RunsTheAction, Closes, DoesNothing };

// Scrolls first, because visualRect is in viewport coordinates and the centre of a row out of view
// would lie outside the widget that gets the click.
void clickItem(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void doubleClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    // Taken after the scroll, which moves the rows; the same point then serves all the events
    // below.
    const QPoint at = tree->visualItemRect(item).center();
    // The events of a real double click: QTest's double click alone lacks the first click and
    // the last release.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
}

// Searches the direct children of the current item, which stands for the open directory, by their
// shown text. Returns null when there is no current item or no match. Of two folders with the same
// shown text it finds the first, so a test with such twins picks the child by its row.
QTreeWidgetItem* subdirectoryItem(QTreeWidget* dir1, const QString& name)
{
    QTreeWidgetItem* current = dir1->currentItem();
    for (int i = 0; current && i < current->childCount(); ++i) {
        if (current->child(i)->text(0) == name)
            return current->child(i);
    }
    return nullptr;
}

// Opens a directory in Dir1 as a user does: double-clicks the root, then each directory down to it.
// Returns the directory the file list then shows.
QString openDirectory(QWidget* dialog, const QString& path)
{
    auto* dir1 = control<DirectoryList>(dialog, u"Dir1"_s);
    // Going back to the root first makes the walk independent of the directory the dialog started
    // in.
    doubleClickItem(dir1, dir1->topLevelItem(0));
    if (!waitForAnswer(dialog))
        return QString();
    // Skipping empty parts drops the piece before the first slash: "/tmp/a" gives "tmp" and "a",
    // while "/" gives nothing, so that the root alone is opened.
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        QTreeWidgetItem* item = subdirectoryItem(dir1, part);
        if (!item)
            return QString();
        doubleClickItem(dir1, item);
        // The next part is looked up under the current item, so this directory has to be open and
        // listed before the loop goes on.
        if (!waitForAnswer(dialog))
            return QString();
    }
    // Read from File1 and not from Dir1, so a caller that compares the result also checks that the
    // file list followed the directory list. On failure the empty string returned above makes that
    // comparison fail.
    return control<FileList>(dialog, u"File1"_s)->path();
}

// Needs the name to be shown exactly once: a missing one would give index -1, and a repeated one
// would leave the row open to doubt. A failed comparison marks the test as failed but returns from
// this helper alone.
void clickFile(QWidget* dialog, const QString& name)
{
    auto* file1 = control<FileList>(dialog, u"File1"_s);
    const QStringList names = file1->names();
    QCOMPARE(names.count(name), 1);
    clickItem(file1, file1->model()->index(int(names.indexOf(name)), 0));
    QCOMPARE(file1->selectedName(), name);
}

// Sends the keys straight to the name box, after whatever text it holds. An empty name sends none,
// which the tests for a missing name use.
void typeName(QWidget* dialog, const QString& name)
{
    QTest::keyClicks(control(dialog, u"Text1"_s), name);
}

// Clicks a button of a dialog and waits for the answer to what it started.
void press(QWidget* dialog, const QString& button)
{
    QTest::mouseClick(control(dialog, button), Qt::LeftButton);
    QVERIFY(waitForAnswer(dialog));
}

// Returns whether a closed dialog has been discarded, once its deletion has been delivered.
bool discarded(const QPointer<QWidget>& dialog)
{
    // A window deleted on close is deleted through an event that waits for the event loop. Sending
    // the deferred deletions here carries it out at once, and the QPointer then reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !dialog;
}

// Returns the full path that the main window's filepath label shows.
QString shownPath(QWidget* mainWindow)
{
    // The tests compare the tool tip because it holds the whole path. The label has to exist, as
    // the pointer is used unchecked.
    return mainWindow->findChild<QLabel*>(u"filepath"_s)->toolTip();
}

// Builds a dialog started in directory, as the program starts one there, and shows it.
FileDialog* dialogStartedIn(const QString& directory, FileDialogKind kind = FileDialogKind::Save)
{
    const QString previous = QDir::currentPath();
    // The current directory belongs to the whole process. It is put back below, but not before the
    // dialog has read it, or the dialog would start somewhere else.
    QDir::setCurrent(directory);
    auto* dialog = new FileDialog(fileDialogRow(kind));
    dialog->show();
    // The dialog reads the current directory once it is shown.
    if (!waitForStart(dialog))
        qWarning("the dialog did not take input");
    QDir::setCurrent(previous);
    // The dialog has no owner; a test holds it in a QPointer, and cleanup deletes it if it is
    // still there.
    return dialog;
}

// Stands in for finding the drive of a directory, in tests that make their drives up: every directory
// lies on the root's, wherever the test runs.
QString onTheRoot(const NativeName&)
{
    return u"/"_s;
}

// Returns a readiness check that finds every drive ready and records which it was asked about.
std::function<bool(const QString&)> readyAndRecorded(QStringList& asked)
{
    // Holds the list by reference, so the caller's list has to live as long as a dialog can still
    // call the check.
    return [&asked](const QString& root) {
        asked.append(root);
        return true;
    };
}

// Names the direct children in the order shown, so a comparison checks the sorting as well as the
// content. The item must not be null.
QStringList childNames(QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names.append(item->child(i)->text(0));
    return names;
}

// Returns a table that tells the files of a test apart: every count is number.
CountTable countsOf(int number)
{
    // Left without a value, since fill writes each cell.
    CountTable counts;
    counts.fill(std::int16_t(number));
    return counts;
}

// The variable that hands the start directory that can't be listed to the test's program run as
// another user.
constexpr char unlistableStartVariable[] = "QUILMET_TEST_UNLISTABLE_START";

// How the run of a test as the other user ended.
struct OtherUserRun
{
    // True when the program ended by itself with exit code 0, which holds for a skipped test as
    // well.
    bool passed = false;
    // Set only together with passed, so callers look at this one first.
    bool skipped = false;
    QString output; // what it said
};

// Runs the current test function and row again in this test's program as the other user, in
// workingDirectory, with one variable set to hand it what this run made.
OtherUserRun runAsOtherUser(const OtherUser& other, const std::pair<const char*, QString>& variable,
                            const QString& workingDirectory)
{
    // Copies this run's environment, so that settings such as LC_ALL reach the child, and adds the
    // variable by which the child knows that it is the second run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable.first), variable.second);
    // The value names the home of the user who started the test, not that of the other user.
    environment.remove(u"HOME"_s);
    // QtTest takes "function" or "function:row" as an argument. The row "neither" of the
    // unreadable folder test becomes "folderTheUserCantReadOrEnterSaysSo:neither".
    QString test = QString::fromLatin1(QTest::currentTestFunction());
    // The tag is null in a test without data rows, and the function's name then stands alone.
    if (const char* const row = QTest::currentDataTag())
        test += u':' + QString::fromUtf8(row);
    QProcess child;
    // Puts errors and warnings into the same text as the test report, since a failure shows
    // nothing but this output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(workingDirectory);
    // Starts this same executable under the other user's rights, limited to the one test.
    child.start(u"setpriv"_s, other.setprivArguments({QCoreApplication::applicationFilePath(), test}));
    // Returns false after 60 seconds and also when setpriv could not be started; passed stays
    // false in both cases. A child still running is killed when the QProcess is destroyed.
    if (!child.waitForFinished(60000))
        return {.output = u"the test run as the other user did not end"_s};
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Both conditions count, because the exit code means nothing after a crash.
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // A skipped test exits with 0 like a passed one, so the report is searched for the word SKIP.
    // The first run can then skip too, and doesn't count a test that checked nothing as passed.
    return {.passed = passed,
            .skipped = passed && output.contains(u"SKIP"_s),
            .output = (passed ? u"as the other user: "_s : QString()) + output};
}

// The variable that hands the folder of another user's that the test's program run as the other
// user opens.
constexpr char privateFolderVariable[] = "QUILMET_TEST_PRIVATE_FOLDER";

} // namespace

// Lets a data column hold a KeyOnDialog. The macro specialises a template of Qt's, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(KeyOnDialog)

class FileDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowShowsItsRowInTheSharedLayout_data();
    void windowShowsItsRowInTheSharedLayout();
    void actionWritesAtTheTypedNameAndCloses_data();
    void actionWritesAtTheTypedNameAndCloses();
    void loadReadsTheSelectedFileNotTheNameBox();
    void keyboardEntryIntoTheFileListSelectsTheFocusedFile_data();
    void keyboardEntryIntoTheFileListSelectsTheFocusedFile();
    void focusForAnyOtherReasonSelectsNoFile_data();
    void focusForAnyOtherReasonSelectsNoFile();
    void pathIsDirectorySeparatorAndName_data();
    void pathIsDirectorySeparatorAndName();
    void failedActionKeepsDialogCountsAndLabel_data();
    void failedActionKeepsDialogCountsAndLabel();
    void enterOpensTheHighlightedDirectoryOnly();
    void vanishedDirectoryIsReportedAndListsStay();
    void buttonShowsTheOpenDialogUnchanged_data();
    void buttonShowsTheOpenDialogUnchanged();
    void allFourDialogsOpenWithTheMainWindowUsable();
    void dialogShowsBeforeItsStartIsRead();
    void pressBeforeTheWaitShowsIsTaken();
    void busyDialogClosesAtOnce_data();
    void busyDialogClosesAtOnce();
    void closingDiscardsTheDialog_data();
    void closingDiscardsTheDialog();
    void pickingVolumeMovesTheLists();
    void closedSelectorPicksTheNextDrive_data();
    void closedSelectorPicksTheNextDrive();
    void unreadableVolumeWarnsAndKeepsTheLists_data();
    void unreadableVolumeWarnsAndKeepsTheLists();
    void dialogOutlivesTheMainWindow();
    void tabOrderStartsOnTheDriveSelector_data();
    void tabOrderStartsOnTheDriveSelector();
    void enterClicksOnlyTheFocusedButton_data();
    void enterClicksOnlyTheFocusedButton();
    void heldEnterClicksTheButtonOnce_data();
    void heldEnterClicksTheButtonOnce();
    void driveListComesFromTheMountTable();
    void directoryListHoldsFoldersAndLinksToFoldersOnly();
    void deepDirectoryKeepsItsSubfoldersInView_data();
    void deepDirectoryKeepsItsSubfoldersInView();
    void openingTheShownDirectoryChangesNothing();
    void longFileNameScrollsIntoView();
    void fileNamedWithAnyBytesLoadsItself_data();
    void fileNamedWithAnyBytesLoadsItself();
    void folderNamedWithAnyBytesOpensAndTakesASave_data();
    void folderNamedWithAnyBytesOpensAndTakesASave();
    void unlistableStartDirectoryShowsItsAncestors();
    void folderTheUserCantReadOrEnterSaysSo_data();
    void folderTheUserCantReadOrEnterSaysSo();
    void namesStartingWithADotAreListedAndLoad();

private:
    // Adds a row for each dialog; with a flag, two, the flag true and false.
    void addDialogRows(const char* flag = nullptr, const char* whenTrue = nullptr,
                       const char* whenFalse = nullptr);
    // Returns the one window the button opens, ready for input; it doesn't return when there is
    // none.
    QWidget* openFromMainWindow(const DialogCase& dialog);

    // Made anew for each row and owned by this class. A test may close it, since closing only
    // hides it.
    MainWindow* m_window = nullptr;
    // The folder for the row's files, deleted with all it holds after each row.
    QTemporaryDir* m_temp = nullptr;
    // Path of m_temp with its links resolved; the tests build their expected paths from it.
    QString m_dir;
    // Answers the message boxes that the dialogs raise and records them. take() hands over those
    // since the last call, so a second take() in a test sees the new ones alone.
    MessageBoxAnswerer* m_answerer = nullptr;
};

void FileDialogTest::initTestCase()
{
    if (const QString why = missingLocale(); !why.isEmpty())
        QSKIP(qPrintable(why));
    useGothicFontEverywhere(); // as the program starts
}

void FileDialogTest::init()
{
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    // Tests that start a dialog here compare its path with m_dir. The system reports the current
    // directory without links, so m_dir must hold none either.
    m_dir = QFileInfo(m_temp->path()).canonicalFilePath();
    m_window = new MainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // The tally is shared by the whole process, and a load in an earlier row may have changed it;
    // each row therefore starts from the same known counts.
    Module1::tally().replaceCounts(distinctCounts());
    // A mark for the label: an action that fails or sets no path has to leave "before" standing.
    m_window->setFilePath(u"before"_s);
    m_answerer = new MessageBoxAnswerer;
}

void FileDialogTest::cleanup()
{
    delete m_answerer;
    delete m_window;
    // Found first, then deleted: a dialog takes its own top-level windows (a drive list's drop-down)
    // with it.
    QList<QPointer<FileDialog>> dialogs;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Picks out the dialogs by type and leaves other top-level widgets, such as drop-downs, to
        // their owners.
        if (auto* dialog = qobject_cast<FileDialog*>(window))
            dialogs.append(dialog);
    }
    for (const QPointer<FileDialog>& dialog : dialogs)
        delete dialog;
    // Removed by its bytes: Qt's own removal leaves the names that are no UTF-8, and their folder.
    QVERIFY(removeNativeTree(QFile::encodeName(m_temp->path())));
    delete m_temp;
    // recordPath adds to this list, which outlives the row; without clearing it, the next row
    // would find paths of this one.
    recordedPaths.clear();
}

// Gives four rows without a flag and eight with one, for example "filesave at the root" and
// "filesave in a directory". The column "dialog" holds the index into dialogCases. When a flag is
// given, both of its texts are needed, because they are added to the row names.
void FileDialogTest::addDialogRows(const char* flag, const char* whenTrue, const char* whenFalse)
{
    QTest::addColumn<int>("dialog");
    // Columns have to be declared before the first row, and in the order in which the rows give
    // their values.
    if (flag)
        QTest::addColumn<bool>(flag);
    for (int i = 0; i < int(std::size(dialogCases)); ++i) {
        const QByteArray window = dialogCases[i].window.toLatin1();
        if (!flag) {
            QTest::newRow(window) << i;
            continue;
        }
        QTest::newRow(window + ' ' + whenTrue) << i << true;
        QTest::newRow(window + ' ' + whenFalse) << i << false;
    }
}

// Clicks the main window's button and waits until the window it brings up takes input. For a
// dialog that is already open the same window comes back, which buttonShowsTheOpenDialogUnchanged
// checks.
QWidget* FileDialogTest::openFromMainWindow(const DialogCase& dialog)
{
    QTest::mouseClick(m_window->findChild<QPushButton*>(dialog.mainButton), Qt::LeftButton);
    const QList<QWidget*> found = windowsNamed(dialog.window);
    // Ends the program, because QVERIFY can't be used in a function that returns a value and the
    // callers use the pointer unchecked.
    if (found.size() != 1 || !found.front()->isVisible())
        qFatal("%s did not open one %s", qPrintable(dialog.mainButton), qPrintable(dialog.window));
    if (!waitForStart(found.front()))
        qFatal("%s did not take input", qPrintable(dialog.window));
    return found.front();
}

void FileDialogTest::windowShowsItsRowInTheSharedLayout_data()
{
    addDialogRows();
}

void FileDialogTest::windowShowsItsRowInTheSharedLayout()
{
    QFETCH(int, dialog);
    const DialogCase& expected = dialogCases[dialog];
    QWidget* window = openFromMainWindow(expected);

    QCOMPARE(window->windowTitle(), expected.caption);
    QCOMPARE(window->size(), QSize(401, 348));
    // An equal minimum and maximum keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->windowType(), Qt::Tool);
    QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!window->windowFlags().testAnyFlags(Qt::WindowMinMaxButtonsHint));
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    // Without a parent the dialog is not hidden along with the main window;
    // dialogOutlivesTheMainWindow depends on this.
    QVERIFY(!window->parentWidget());

    auto* label1 = control<QLabel>(window, u"Label1"_s);
    QCOMPARE(label1->text(), expected.heading);
    QCOMPARE(label1->font().pointSizeF(), 14.25);
    QCOMPARE(label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(control<QPushButton>(window, expected.action)->text(), expected.actionCaption);
    QCOMPARE(control<QPushButton>(window, u"exit"_s)->text(), u"exit"_s);
    QCOMPARE(control<QLineEdit>(window, u"Text1"_s)->text(), QString());

    // File1, Text1 and exit end at the same right edge, 377: 184 + 193, 8 + 369 and 296 + 81.
    // Drive1 and Dir1 both end at 161, which is 8 + 153.
    const std::pair<QString, QRect> places[] = {
        {u"Label1"_s, {8, 8, 209, 41}},  {u"Drive1"_s, {8, 48, 153, 20}},
        {u"Dir1"_s, {8, 80, 153, 160}},  {u"File1"_s, {184, 48, 193, 198}},
        {u"Text1"_s, {8, 264, 369, 25}}, {expected.action, {200, 304, 81, 25}},
        {u"exit"_s, {296, 304, 81, 25}},
    };
    for (const auto& [name, geometry] : places) {
        QWidget* placed = control(window, name);
        QCOMPARE(placed->geometry(), geometry);
        // The heading has its own size, checked above; the other controls use the application's
        // font.
        if (name != u"Label1"_s)
            QCOMPARE(placed->font(), QApplication::font());
    }
}

void FileDialogTest::actionWritesAtTheTypedNameAndCloses_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    for (int i = 0; i < int(std::size(dialogCases)); ++i) {
        // Open writes nothing, and its null bytes function would be called by the test. The other
        // three dialogs give nine rows.
        if (i == openCase)
            continue;
        const QByteArray window = dialogCases[i].window.toLatin1();
        QTest::newRow(window + " with an extension") << i << u"tally.txt"_s << false;
        QTest::newRow(window + " without an extension") << i << u"tally"_s << false;
        QTest::newRow(window + " over an existing file") << i << u"tally.txt"_s << true;
    }
}

void FileDialogTest::actionWritesAtTheTypedNameAndCloses()
{
    QFETCH(int, dialog);
    QFETCH(QString, name);
    QFETCH(bool, existing);
    const DialogCase& expected = dialogCases[dialog];
    // The folder "sub" and the file other.txt are bait: one gets highlighted and the other
    // clicked, and the checks below show that the action touched neither.
    QVERIFY(QDir(m_dir).mkdir(u"sub"_s));
    QVERIFY(writeFile(m_dir + u"/other.txt"_s, "other"));
    const QString path = m_dir + u'/' + name;
    if (existing)
        QVERIFY(writeFile(path, "old"));

    QPointer<QWidget> window = openFromMainWindow(expected);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    // Neither a clicked file nor a highlighted directory is used.
    clickFile(window, u"other.txt"_s);
    // A click in the file list doesn't copy the name into the name box.
    QCOMPARE(control<QLineEdit>(window, u"Text1"_s)->text(), QString());
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    // A single click highlights the folder without opening it, so the save still belongs in m_dir.
    clickItem(dir1, dir1->indexFromItem(subdirectoryItem(dir1, u"sub"_s)));
    typeName(window, name);
    press(window, expected.action);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, expected.successMessage)});
    // Compares the whole file, so in the row with an existing file anything left of "old" would
    // show.
    QCOMPARE(readFile(path), *expected.bytes(distinctCounts()));
    QCOMPARE(readFile(m_dir + u"/other.txt"_s), "other");
    QCOMPARE(directoryEntries(m_dir + u"/sub"_s), QStringList());
    // Save changes the label to the new path, while the exports leave it at "before".
    QCOMPARE(shownPath(m_window), expected.setsFilePath ? path : u"before"_s);
    QVERIFY(discarded(window));
}

void FileDialogTest::loadReadsTheSelectedFileNotTheNameBox()
{
    QVERIFY(writeFile(m_dir + u"/saved"_s, *stateFileBytes(distinctCounts())));
    // A valid state file with 7 in each cell. If the load went by the typed name it would succeed,
    // and the wrong counts would give it away.
    CountTable decoy{};
    decoy.fill(7);
    QVERIFY(writeFile(m_dir + u"/decoy"_s, *stateFileBytes(decoy)));
    // init has already put distinctCounts into the tally, so it is cleared here; finding those
    // counts again at the end then means that the file was read.
    Module1::tally().replaceCounts(CountTable{});
    // Chosen to show that a load replaces the counts and keeps the category.
    Module1::tally().selectCategory(5);

    QPointer<QWidget> window = openFromMainWindow(dialogCases[openCase]);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    clickFile(window, u"saved"_s);
    typeName(window, u"decoy"_s);
    press(window, u"open"_s);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"rm-k用ファイルを呼びだしたよ"_s)});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(int{Module1::tally().currentCategory()}, 5);
    QCOMPARE(shownPath(m_window), m_dir + u"/saved"_s);
    // The main window redraws nothing of the load.
    QCOMPARE(m_window->findChild<QLabel*>(u"la_number_0"_s)->text(), u" "_s);
    QVERIFY(discarded(window));
}

void FileDialogTest::keyboardEntryIntoTheFileListSelectsTheFocusedFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("from");
    QTest::addColumn<Qt::Key>("key");
    // Two sets of files and two ways in give four rows. File1 comes after Drive1 and before Dir1
    // in the tab order, so Tab from the one and Backtab from the other both land on it.
    for (const auto& [row, files] : {std::pair{"one file", QStringList{u"only"_s}},
                                     std::pair{"three files", QStringList{u"a"_s, u"b"_s, u"c"_s}}}) {
        QTest::addRow("%s, tab from the drive selector", row) << files << u"Drive1"_s << Qt::Key_Tab;
        QTest::addRow("%s, back-tab from the directory list", row) << files << u"Dir1"_s << Qt::Key_Backtab;
    }
}

// The file that shows the focus is the one chosen, as in a list box: the load reads it.
void FileDialogTest::keyboardEntryIntoTheFileListSelectsTheFocusedFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, from);
    QFETCH(Qt::Key, key);
    for (const QString& name : files)
        QVERIFY(writeFile(m_dir + u'/' + name, *stateFileBytes(distinctCounts())));
    // Cleared so that the counts at the end can only come from the loaded file.
    Module1::tally().replaceCounts(CountTable{});
    QPointer<QWidget> window = openFromMainWindow(dialogCases[openCase]);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(openDirectory(window, m_dir), m_dir);

    auto* file1 = control<FileList>(window, u"File1"_s);
    control(window, from)->setFocus();
    // A real key press gives the focus change its Tab or Backtab reason, which a plain setFocus on
    // File1 would not.
    QTest::keyClick(QApplication::focusWidget(), key);
    QCOMPARE(QApplication::focusWidget(), file1);
    QCOMPARE(file1->currentIndex().row(), 0);
    // Entering the list is enough to choose the first file; no arrow key has been pressed yet.
    QCOMPARE(file1->selectedName(), files.front());
    // Down on the last file keeps it selected.
    for (qsizetype i = 0; i < files.size(); ++i)
        QTest::keyClick(file1, Qt::Key_Down);
    // With three files the presses lead from row 0 to 1, 2 and 2 again. With one file the single
    // press changes nothing.
    QCOMPARE(file1->selectedName(), files.back());
    QCOMPARE(file1->model()->data(file1->currentIndex()).toString(), files.back());

    press(window, u"open"_s);
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"rm-k用ファイルを呼びだしたよ"_s)});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void FileDialogTest::focusForAnyOtherReasonSelectsNoFile_data()
{
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::newRow("the window brought to the front") << Qt::ActiveWindowFocusReason;
    QTest::newRow("a control disabled by the program") << Qt::OtherFocusReason;
    QTest::newRow("a popup closed") << Qt::PopupFocusReason;
    QTest::newRow("a shortcut") << Qt::ShortcutFocusReason;
}

// Only the user's Tab or Backtab chooses the file that shows the focus: a load never reads a file
// that the user didn't choose.
void FileDialogTest::focusForAnyOtherReasonSelectsNoFile()
{
    QFETCH(Qt::FocusReason, reason);
    QVERIFY(writeFile(m_dir + u"/first"_s, *stateFileBytes(distinctCounts())));
    Module1::tally().replaceCounts(CountTable{});
    QPointer<QWidget> window = openFromMainWindow(dialogCases[openCase]);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(openDirectory(window, m_dir), m_dir);

    auto* file1 = control<FileList>(window, u"File1"_s);
    // The reason is handed over directly, as it is what separates these rows from the Tab rows
    // above.
    file1->setFocus(reason);
    QCOMPARE(QApplication::focusWidget(), file1);
    // The list has the focus and still no selected file, so the open button below has to refuse.
    QCOMPARE(file1->selectedName(), QString());
    press(window, u"open"_s);
    QCOMPARE(m_answerer->take(),
             QList{exclamationBox(u"呼び出せなかったよ"_s, u"呼び出すファイルを選んでね"_s)});
    // The tally was emptied above; a load of "first" would have filled it.
    QCOMPARE(Module1::tally().counts(), CountTable{});
}

void FileDialogTest::pathIsDirectorySeparatorAndName_data()
{
    addDialogRows("atRoot", "at the root", "in a directory");
}

void FileDialogTest::pathIsDirectorySeparatorAndName()
{
    QFETCH(int, dialog);
    QFETCH(bool, atRoot);
    const DialogCase& expected = dialogCases[dialog];
    // Open acts on the selected file, while the other dialogs act on the typed name.
    const bool selects = dialog == openCase;
    FileDialogRow row = fileDialogRow(expected.kind);
    // recordPath takes the place of the file operation, so the test sees the path itself. A real
    // save at the root would need rights the user may not have.
    row.operation = recordPath;
    QVERIFY(writeFile(m_dir + u"/ a state "_s, ""));

    QPointer<FileDialog> window = new FileDialog(row);
    QStringList shown;
    // Connected before the dialog is shown. The signal is recorded apart from the operation,
    // because the exports run their operation without emitting it.
    connect(window, &FileDialog::filePathUsed, [&](const QString& path) { shown.append(path); });
    window->show();
    QVERIFY(waitForStart(window));
    const QString directory = atRoot ? u"/"_s : m_dir;
    QCOMPARE(openDirectory(window, directory), directory);
    // Nothing is trimmed or added: blanks around the name and no extension stay as they are.
    QString name = u" a state "_s;
    // The test can't count on making a file in the root directory, so Open takes whichever comes
    // first there.
    if (selects && atRoot) {
        auto* file1 = control<FileList>(window, u"File1"_s);
        if (file1->names().isEmpty())
            QSKIP("the root directory holds no file to select");
        name = file1->names().front();
    }
    if (selects)
        clickFile(window, name);
    // For Open a different name is typed, which would turn up in the recorded path if the name box
    // were used.
    typeName(window, selects ? u"ignored"_s : name);
    press(window, expected.action);

    // The separator is added even after the root's own slash, so a path at the root begins with
    // two slashes: "/" and "/" and then the name with its blanks.
    const QString path = atRoot ? u"//"_s + name : m_dir + u'/' + name;
    QCOMPARE(recordedPaths, QStringList{path});
    QCOMPARE(shown, expected.setsFilePath ? QStringList{path} : QStringList());
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, expected.successMessage)});
}

void FileDialogTest::failedActionKeepsDialogCountsAndLabel_data()
{
    QTest::addColumn<int>("dialog");
    // What is typed, or for Open the file that is made and selected; empty for neither.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    // The whole text of the box where it is fixed. Left empty where the text is built from the
    // path and the reason of the error.
    QTest::addColumn<QString>("plainText");
    // A part of the text that says where in the file the error lies, or empty where none is
    // expected.
    QTest::addColumn<QString>("place");

    const QString saveTitle = u"保存できなかったよ"_s;
    const QString exportTitle = u"書き出せなかったよ"_s;
    const QString noName = u"ファイル名を入れてね"_s;
    const QString openTitle = u"呼び出せなかったよ"_s;
    QTest::newRow("filesave without a name")
        << 0 << QString() << QByteArray() << saveTitle << noName << QString();
    // The typed name holds a slash, and the folder before it doesn't exist, so the file can't be
    // created.
    QTest::newRow("filesave into a missing directory")
        << 0 << u"missing/tally"_s << QByteArray() << saveTitle << QString() << QString();
    QTest::newRow("fileopen without a selected file")
        << 1 << QString() << QByteArray() << openTitle << u"呼び出すファイルを選んでね"_s << QString();
    QTest::newRow("fileopen of a bad value")
        << 1 << u"bad"_s << QByteArray("1\r\nx\r\n") << openTitle << QString() << u"2行目の1番目の値"_s;
    // Both lines are valid numbers, but the file ends too early.
    QTest::newRow("fileopen of a short file")
        << 1 << u"short"_s << QByteArray("1\r\n2\r\n") << openTitle << QString() << QString();
    QTest::newRow("savehtml without a name")
        << 2 << QString() << QByteArray() << exportTitle << noName << QString();
    QTest::newRow("savehtml into a missing directory")
        << 2 << u"missing/tally.html"_s << QByteArray() << exportTitle << QString() << QString();
    QTest::newRow("savecsv without a name")
        << 3 << QString() << QByteArray() << exportTitle << noName << QString();
    QTest::newRow("savecsv into a missing directory")
        << 3 << u"missing/tally.csv"_s << QByteArray() << exportTitle << QString() << QString();
}

void FileDialogTest::failedActionKeepsDialogCountsAndLabel()
{
    QFETCH(int, dialog);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, plainText);
    QFETCH(QString, place);
    const DialogCase& expected = dialogCases[dialog];
    const bool selects = dialog == openCase;
    if (selects && !name.isEmpty())
        QVERIFY(writeFile(m_dir + u'/' + name, content));
    // Taken after the test's own file was written, so the comparison at the end sees only what the
    // action leaves behind.
    const QStringList before = directoryEntries(m_dir);

    QPointer<QWidget> window = openFromMainWindow(expected);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    if (selects && !name.isEmpty())
        clickFile(window, name);
    else
        typeName(window, name);
    press(window, expected.action);

    const QList<AnsweredBox> boxes = m_answerer->take();
    QCOMPARE(boxes.size(), 1);
    const AnsweredBox& box = boxes.front();
    // The box is compared with one that has its own text, so this line checks the title and the
    // kind of box. The text follows below.
    QCOMPARE(box, exclamationBox(title, box.text));
    if (!plainText.isEmpty()) {
        QCOMPARE(box.text, plainText);
    } else {
        // The message names the file and the reason the file operation gave.
        const QString path = m_dir + u'/' + name;
        // Runs the program's own operation on the same path once more and takes the reason from
        // it, so the test needs no copy of the system's wording. Nothing has changed since the
        // press, and it should fail in the same way.
        const std::optional<FileError> error =
            fileDialogRow(expected.kind).operation()(nativeName(path)).error;
        QVERIFY(error);
        QVERIFY2(box.text.contains(path), qPrintable(box.text));
        QVERIFY2(box.text.contains(error->reason), qPrintable(box.text));
        // For rows without a place this passes, as a string contains the empty string.
        QVERIFY2(box.text.contains(place), qPrintable(box.text));
    }
    // A failed action leaves the dialog open, so the user can correct the name and try again.
    QVERIFY(window && window->isVisible());
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(shownPath(m_window), u"before"_s);
    QCOMPARE(m_window->findChild<QLabel*>(u"filepath"_s)->text(), u"before"_s);
    QCOMPARE(directoryEntries(m_dir), before);
}

void FileDialogTest::enterOpensTheHighlightedDirectoryOnly()
{
    QVERIFY(QDir(m_dir).mkpath(u"sub/deeper"_s));
    QVERIFY(writeFile(m_dir + u"/sub/inside"_s, ""));
    QWidget* window = openFromMainWindow(dialogCases[0]);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    auto* file1 = control<FileList>(window, u"File1"_s);
    // Set up after openDirectory, whose own steps would otherwise be counted.
    QSignalSpy changes(dir1, &DirectoryList::change);

    // Down highlights the first subdirectory; only Enter opens it.
    QTest::keyClick(dir1, Qt::Key_Down);
    QCOMPARE(dir1->currentItem()->text(0), u"sub"_s);
    QCOMPARE(file1->path(), m_dir);
    // Moving the highlight is not a change of directory, and the file list stays where it was.
    QCOMPARE(changes.count(), 0);
    QTest::keyClick(dir1, Qt::Key_Return);
    QVERIFY(waitForAnswer(window));

    QCOMPARE(changes.count(), 1);
    QCOMPARE(dir1->path(), m_dir + u"/sub"_s);
    QCOMPARE(file1->path(), m_dir + u"/sub"_s);
    QCOMPARE(file1->names(), QStringList{u"inside"_s});
    // "sub" holds a folder and a file; the directory list shows the folder alone.
    QCOMPARE(dir1->currentItem()->childCount(), 1);
    QCOMPARE(dir1->currentItem()->child(0)->text(0), u"deeper"_s);
}

void FileDialogTest::vanishedDirectoryIsReportedAndListsStay()
{
    QVERIFY(QDir(m_dir).mkdir(u"gone"_s));
    QVERIFY(writeFile(m_dir + u"/kept"_s, ""));
    QWidget* window = openFromMainWindow(dialogCases[0]);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    // Fetched while the folder exists. It is removed next, and the list keeps a row for a folder
    // that is gone.
    QTreeWidgetItem* gone = subdirectoryItem(dir1, u"gone"_s);
    QVERIFY(gone);
    QVERIFY(QDir(m_dir).rmdir(u"gone"_s));

    doubleClickItem(dir1, gone);
    QVERIFY(waitForAnswer(window));

    QCOMPARE(m_answerer->take(),
             QList{exclamationBox(u"フォルダを開けなかったよ"_s,
                                  u"このフォルダは見つからないよ。\n"_s + m_dir + u"/gone"_s)});
    // Both lists stay on the last directory that could be opened, so path and files still belong
    // together.
    QCOMPARE(dir1->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->names(), QStringList{u"kept"_s});
}

void FileDialogTest::buttonShowsTheOpenDialogUnchanged_data()
{
    addDialogRows();
}

void FileDialogTest::buttonShowsTheOpenDialogUnchanged()
{
    QFETCH(int, dialog);
    const DialogCase& expected = dialogCases[dialog];
    QWidget* first = openFromMainWindow(expected);
    QCOMPARE(openDirectory(first, m_dir), m_dir);
    typeName(first, u"kept"_s);
    // Puts the main window in front, so the second click has to bring the dialog forward again,
    // which is checked below.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    QWidget* second = openFromMainWindow(expected);

    QCOMPARE(second, first);
    QCOMPARE(windowsNamed(expected.window).size(), 1);
    QVERIFY(QTest::qWaitForWindowActive(second));
    // The typed text and the directory show that the window was kept and not built again.
    QCOMPARE(control<QLineEdit>(second, u"Text1"_s)->text(), u"kept"_s);
    QCOMPARE(control<FileList>(second, u"File1"_s)->path(), m_dir);
}

void FileDialogTest::allFourDialogsOpenWithTheMainWindowUsable()
{
    QList<QWidget*> windows;
    for (const DialogCase& dialog : dialogCases)
        windows.append(openFromMainWindow(dialog));

    for (QWidget* window : windows)
        QVERIFY(window->isVisible());
    // No dialog may be modal, or the click on card_1 below would not reach the main window.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"card_1"_s), Qt::LeftButton);
    // The changed label shows that the main window handled the click while the four dialogs were
    // open.
    QCOMPARE(m_window->findChild<QLabel*>(u"Label1"_s)->text(), u"sweet"_s);
}

void FileDialogTest::dialogShowsBeforeItsStartIsRead()
{
    QVERIFY(writeFile(m_dir + u"/state"_s, ""));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir));
    // Puts the directory back on each way out, including the return that a failed check makes.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    // The start directory's drive answers only once the test lets it.
    std::promise<void> answer;
    // The callback blocks until the promise is kept, which stands for a slow drive. share() gives
    // a future that can be copied together with the lambda. If a check fails first, destroying the
    // promise also ends the wait.
    const DriveSource drives{.holding = [asked = answer.get_future().share()](const NativeName&) {
        asked.wait();
        return u"/"_s;
    }};
    FileDialogRow row = fileDialogRow(FileDialogKind::Save);
    row.operation = recordPath;
    QPointer<FileDialog> window = new FileDialog(row, drives);
    window->show();

    // Built and shown without waiting: busy once its drive takes longer than a moment, it starts no
    // call, yet takes typing in its name box.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The wait shows after a short delay and not at once, so the cursor is polled.
    QTRY_COMPARE(window->cursor().shape(), Qt::WaitCursor);
    for (const QString& name : {u"Drive1"_s, u"Dir1"_s, u"File1"_s, u"save"_s})
        QVERIFY2(!control(window, name)->isEnabled(), qPrintable(name));
    for (const QString& name : {u"Text1"_s, u"exit"_s})
        QVERIFY2(control(window, name)->isEnabled(), qPrintable(name));
    // The button is disabled, so this click has to be lost; recordedPaths is still empty after the
    // start.
    QTest::mouseClick(control(window, u"save"_s), Qt::LeftButton);
    typeName(window, u"tally"_s);
    QVERIFY(window->isVisible());
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());

    answer.set_value();
    QVERIFY(waitForStart(window));
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    // The user who typed a name meanwhile goes on typing it.
    QCOMPARE(QApplication::focusWidget(), control(window, u"Text1"_s));
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->names(), QStringList{u"state"_s});
    QCOMPARE(control<QLineEdit>(window, u"Text1"_s)->text(), u"tally"_s);
    QCOMPARE(recordedPaths, QStringList());
    // The same button works once the drive has answered, with the name typed during the wait.
    press(window, u"save"_s);
    QCOMPARE(recordedPaths, QStringList{m_dir + u"/tally"_s});
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
}

// A press in the moment before the dialog shows that it waits, while the button still looks
// pressable, is taken once the drive has answered, not thrown away.
void FileDialogTest::pressBeforeTheWaitShowsIsTaken()
{
    // Saved for the guard below, as the dialog is to start in m_dir and the directory counts for
    // the whole process.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    std::promise<void> answer;
    // Holds the drive's answer back until the test gives it, so the press is sure to come first.
    const DriveSource drives{.holding = [held = answer.get_future().share()](const NativeName&) {
        held.wait();
        return u"/"_s;
    }};
    FileDialogRow row = fileDialogRow(FileDialogKind::Save);
    row.operation = recordPath;
    auto* dialog = new FileDialog(row, drives);
    QPointer<QWidget> window = dialog;
    window->show();
    // No event has run yet: the dialog waits, and shows nothing of it.
    typeName(window, u"tally"_s);
    // Still enabled, because no event has run that could have disabled it; this is the moment the
    // test is about.
    QVERIFY(control(window, u"save"_s)->isEnabled());
    QTest::mouseClick(control(window, u"save"_s), Qt::LeftButton);
    QVERIFY(dialog->isWaiting());
    // The click was taken but nothing has run yet, as the directory to save in isn't known before
    // the answer.
    QCOMPARE(recordedPaths, QStringList());

    answer.set_value();
    // Waits for the start and for the save that was held back behind it.
    QVERIFY(waitForAnswer(window));
    QCOMPARE(recordedPaths, QStringList{m_dir + u"/tally"_s});
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    QVERIFY(discarded(window));
}

void FileDialogTest::busyDialogClosesAtOnce_data()
{
    QTest::addColumn<bool>("byExit");
    QTest::newRow("by exit") << true;
    QTest::newRow("by the close box") << false;
}

// A dialog that waits for a drive is left at once; the answer that comes later finds nobody.
void FileDialogTest::busyDialogClosesAtOnce()
{
    QFETCH(bool, byExit);
    std::promise<void> answer;
    // The callback blocks while the test goes on, so it runs in another thread and the flag is
    // atomic. Shared ownership keeps the flag alive if the callback outlasts this function.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    const DriveSource drives{.holding = [asked, held = answer.get_future().share()](const NativeName&) {
        *asked = true;
        held.wait();
        return u"/"_s;
    }};
    auto* dialog = new FileDialog(fileDialogRow(FileDialogKind::Save), drives);
    QPointer<QWidget> window = dialog;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Closing before the callback has begun would test a dialog that isn't waiting for its drive
    // yet.
    QTRY_VERIFY(*asked);
    QVERIFY(dialog->isWaiting());

    if (byExit)
        QTest::mouseClick(control(window, u"exit"_s), Qt::LeftButton);
    else
        QVERIFY(window->close());
    // The promise is still unkept here, so the dialog was deleted without waiting for the answer.
    QVERIFY(discarded(window));

    answer.set_value();
    // Gives the late answer time to arrive. A message box it caused would be recorded and fail the
    // next line.
    QTest::qWait(100);
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
}

void FileDialogTest::closingDiscardsTheDialog_data()
{
    addDialogRows("byExit", "by exit", "by the close box");
}

void FileDialogTest::closingDiscardsTheDialog()
{
    QFETCH(int, dialog);
    QFETCH(bool, byExit);
    const DialogCase& expected = dialogCases[dialog];
    QVERIFY(writeFile(m_dir + u"/state"_s, *stateFileBytes(CountTable{})));
    QPointer<QWidget> window = openFromMainWindow(expected);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    // A file is selected and a name typed, so an action started by the closing would have
    // something to work on and would leave a trace.
    clickFile(window, u"state"_s);
    typeName(window, u"name"_s);

    if (byExit)
        press(window, u"exit"_s);
    else
        window->close();

    QVERIFY(discarded(window));
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
    // No file called "name" was made.
    QCOMPARE(directoryEntries(m_dir), QStringList{u"state"_s});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(shownPath(m_window), u"before"_s);

    // The closed dialog is gone, so the button builds a new one. It starts with an empty name box,
    // in the current directory and not in m_dir.
    QWidget* reopened = openFromMainWindow(expected);
    QCOMPARE(control<QLineEdit>(reopened, u"Text1"_s)->text(), QString());
    QCOMPARE(control<DirectoryList>(reopened, u"Dir1"_s)->path(), QDir::currentPath());
    QCOMPARE(control<FileList>(reopened, u"File1"_s)->path(), QDir::currentPath());
    QCOMPARE(control<FileList>(reopened, u"File1"_s)->selectedName(), QString());
    QCOMPARE(control<QComboBox>(reopened, u"Drive1"_s)->currentText(),
             QStorageInfo(QDir::currentPath()).rootPath());
}

void FileDialogTest::pickingVolumeMovesTheLists()
{
    QStringList asked;
    const DriveSource drives{.roots =
                                 [&] {
                                     // m_dir comes twice and before the root; the selector has to
                                     // show the root first and m_dir once.
                                     return QStringList{m_dir, u"/"_s, m_dir};
                                 },
                             .isReady = readyAndRecorded(asked),
                             .holding = onTheRoot};
    QPointer<QWidget> window = new FileDialog(fileDialogRow(FileDialogKind::Save), drives);
    window->show();
    QVERIFY(waitForStart(window));
    // Opening asks no drive whether it is ready; picking one asks that one alone.
    QCOMPARE(asked, QStringList());
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    QCOMPARE(listedDrives(drive1), (QStringList{u"/"_s, m_dir}));
    QCOMPARE(drive1->currentText(), u"/"_s);
    QCOMPARE(asked, QStringList());

    // A volume that doesn't hold the current directory opens on its root.
    pickDrive(drive1, m_dir);
    // Picking asks the chosen drive whether it is ready, and no other.
    QCOMPARE(asked, QStringList{m_dir});
    QCOMPARE(control<DirectoryList>(window, u"Dir1"_s)->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), m_dir);

    // The volume that holds it opens on the current directory.
    pickDrive(drive1, u"/"_s);
    // onTheRoot places the current directory on "/", which is why this drive leads back to it and
    // not to the root folder.
    QCOMPARE(control<DirectoryList>(window, u"Dir1"_s)->path(), QDir::currentPath());
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), QDir::currentPath());
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
}

void FileDialogTest::closedSelectorPicksTheNextDrive_data()
{
    QTest::addColumn<bool>("wheel");
    QTest::newRow("the arrow key") << false;
    // A turn of the wheel over the closed selector moves through the drives as the arrow keys do.
    QTest::newRow("the mouse wheel") << true;
}

void FileDialogTest::closedSelectorPicksTheNextDrive()
{
    QFETCH(bool, wheel);
    QVERIFY(QDir(m_dir).mkdir(u"next"_s));
    QStringList asked;
    const DriveSource drives{.roots =
                                 [&] {
                                     // The root sorts before m_dir/next, so one step down from the
                                     // start drive leads to m_dir/next.
                                     return QStringList{m_dir + u"/next"_s, u"/"_s};
                                 },
                             .isReady = readyAndRecorded(asked),
                             .holding = onTheRoot};
    QPointer<QWidget> window = new FileDialog(fileDialogRow(FileDialogKind::Save), drives);
    window->show();
    QVERIFY(waitForStart(window));
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    // The key goes to the selector without setting the focus, as the dialog starts there.
    QCOMPARE(QApplication::focusWidget(), drive1);

    if (wheel) {
        // One notch towards the user, over the middle of the selector.
        const QPoint at = drive1->rect().center();
        // The negative vertical angle means a turn towards the user, and DefaultDeltasPerStep is
        // one notch. The pixel delta stays empty, as with an ordinary wheel.
        QWheelEvent turn(at, drive1->mapToGlobal(at), QPoint(), QPoint(0, -QWheelEvent::DefaultDeltasPerStep),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(drive1, &turn);
    } else {
        QTest::keyClick(drive1, Qt::Key_Down);
    }
    QVERIFY(waitForAnswer(window));

    QCOMPARE(drive1->currentText(), m_dir + u"/next"_s);
    QCOMPARE(asked, QStringList{m_dir + u"/next"_s});
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), m_dir + u"/next"_s);
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
}

void FileDialogTest::unreadableVolumeWarnsAndKeepsTheLists_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("ready");
    // The folder "cd" exists but its drive reports that it isn't ready.
    QTest::newRow("not ready") << u"/cd"_s << false;
    // The drive reports that it is ready, but its root folder was never made. The user gets the
    // same message as for the other row.
    QTest::newRow("root missing") << u"/none"_s << true;
}

void FileDialogTest::unreadableVolumeWarnsAndKeepsTheLists()
{
    QFETCH(QString, root);
    QFETCH(bool, ready);
    const QString shown = m_dir + u"/shown"_s;
    const QString bad = m_dir + root;
    QVERIFY(QDir(m_dir).mkdir(u"shown"_s) && QDir(m_dir).mkdir(u"cd"_s));
    const DriveSource drives{.roots =
                                 [&] {
                                     return QStringList{u"/"_s, shown, bad};
                                 },
                             .isReady = [&](const QString& root) { return root != bad || ready; },
                             .holding = onTheRoot};
    QPointer<QWidget> window = new FileDialog(fileDialogRow(FileDialogKind::Save), drives);
    window->show();
    QVERIFY(waitForStart(window));
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    // Moves the lists away from the start directory first, so that keeping the lists can be told
    // from going back to the start.
    pickDrive(drive1, shown);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), shown);

    pickDrive(drive1, bad);

    QCOMPARE(m_answerer->take(),
             QList{exclamationBox(u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s)});
    // The selector keeps the drive that was picked even though the lists stay on the last one that
    // could be read.
    QCOMPARE(drive1->currentText(), bad);
    QCOMPARE(control<DirectoryList>(window, u"Dir1"_s)->path(), shown);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), shown);

    // The action then works in the directory the lists still show.
    typeName(window, u"tally"_s);
    press(window, u"save"_s);
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    // Read back from "shown", which confirms that the save follows the lists and not the selector.
    QCOMPARE(readFile(shown + u"/tally"_s), *stateFileBytes(distinctCounts()));
}

void FileDialogTest::dialogOutlivesTheMainWindow()
{
    QPointer<QWidget> window = openFromMainWindow(dialogCases[0]);
    // Closing hides the window without deleting it; m_window is used again below.
    m_window->close();
    QVERIFY(!m_window->isVisible());
    QVERIFY(window->isVisible());
    CountTable counts = distinctCounts();
    // Changed after the dialog was opened, so the saved file shows that the counts are read when
    // the button is pressed.
    counts[0] = 1234;
    Module1::tally().replaceCounts(counts);

    QCOMPARE(openDirectory(window, m_dir), m_dir);
    typeName(window, u"tally"_s);
    press(window, u"save"_s);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    QCOMPARE(readFile(m_dir + u"/tally"_s), *stateFileBytes(counts));
    QCOMPARE(Module1::tally().counts(), counts);
    QVERIFY(!m_window->isVisible());
    // The hidden main window still gets the path.
    QCOMPARE(shownPath(m_window), m_dir + u"/tally"_s);
    // Looks for a second main window, which a save from a lone dialog must not create.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<MainWindow*>(widget) || widget == m_window);
}

void FileDialogTest::tabOrderStartsOnTheDriveSelector_data()
{
    addDialogRows();
}

void FileDialogTest::tabOrderStartsOnTheDriveSelector()
{
    QFETCH(int, dialog);
    QWidget* window = openFromMainWindow(dialogCases[dialog]);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(QApplication::focusWidget(), control(window, u"Drive1"_s));

    // The last name is the first control again, so the loop also checks that Tab wraps around.
    const QStringList order = {u"File1"_s, u"Dir1"_s,  u"Text1"_s, dialogCases[dialog].action,
                               u"exit"_s,  u"Drive1"_s};
    for (const QString& name : order) {
        // Sent to whatever has the focus, so each step depends on the one before, and the first
        // wrong control ends the test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control(window, name));
    }
}

void FileDialogTest::enterClicksOnlyTheFocusedButton_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("focused"); // nothing: every other control in turn, and Escape anywhere
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<KeyOnDialog>("outcome");

    const Qt::KeyboardModifiers none;
    // Enter on the number block arrives as Key_Enter with the keypad modifier, the large one as
    // Key_Return without it. The buttons have to take both.
    const Qt::KeyboardModifiers keypad(Qt::KeypadModifier);
    // Five rows for each of the four dialogs make twenty.
    for (int i = 0; i < int(std::size(dialogCases)); ++i) {
        const DialogCase& dialog = dialogCases[i];
        const QByteArray window = dialog.window.toLatin1();
        QTest::newRow(window + " enter on the action button")
            << i << dialog.action << Qt::Key_Return << none << KeyOnDialog::RunsTheAction;
        QTest::newRow(window + " keypad enter on the action button")
            << i << dialog.action << Qt::Key_Enter << keypad << KeyOnDialog::RunsTheAction;
        QTest::newRow(window + " enter on exit")
            << i << u"exit"_s << Qt::Key_Return << none << KeyOnDialog::Closes;
        QTest::newRow(window + " keypad enter on exit")
            << i << u"exit"_s << Qt::Key_Enter << keypad << KeyOnDialog::Closes;
        // The key is a filler here: with an empty "focused" the test sends its own keys.
        QTest::newRow(window + " enter elsewhere, escape anywhere")
            << i << QString() << Qt::Key_unknown << none << KeyOnDialog::DoesNothing;
    }
}

void FileDialogTest::enterClicksOnlyTheFocusedButton()
{
    QFETCH(int, dialog);
    QFETCH(QString, focused);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(KeyOnDialog, outcome);
    const DialogCase& expected = dialogCases[dialog];
    // A table of zeros, so that after a load the tally differs from distinctCounts.
    QVERIFY(writeFile(m_dir + u"/state"_s, *stateFileBytes(CountTable{})));
    QPointer<QWidget> window = openFromMainWindow(expected);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    // With a file selected and a name typed, a wrongly triggered button would run its action, not
    // just complain about a missing name.
    clickFile(window, u"state"_s);
    typeName(window, u"name"_s);

    if (!focused.isEmpty()) {
        QWidget* button = control(window, focused);
        button->setFocus();
        QTest::keyClick(button, key, modifiers);
    } else {
        // Neither button is a default one: Enter in the name box or a list presses nothing, and
        // Escape presses nothing wherever the focus is.
        const std::pair<Qt::Key, Qt::KeyboardModifiers> enters[] = {{Qt::Key_Return, {}},
                                                                    {Qt::Key_Enter, Qt::KeypadModifier}};
        // Dir1 is left out, because Enter there opens the highlighted directory.
        for (const QString& name : {u"Text1"_s, u"File1"_s, u"Drive1"_s}) {
            QWidget* pressed = control(window, name);
            pressed->setFocus();
            for (const auto& [enter, keypad] : enters)
                QTest::keyClick(pressed, enter, keypad);
        }
        // Escape is also tried on the two buttons, where Enter would have worked.
        for (const QString& name : {u"Text1"_s, u"File1"_s, u"Drive1"_s, expected.action, u"exit"_s}) {
            QWidget* pressed = control(window, name);
            pressed->setFocus();
            QTest::keyClick(pressed, Qt::Key_Escape);
        }
    }

    // These three describe an unchanged state; the cases below change what the outcome should have
    // changed.
    QStringList entries{u"state"_s};
    CountTable counts = distinctCounts();
    QString path = u"before"_s;
    switch (outcome) {
    case KeyOnDialog::RunsTheAction:
        // keyClick doesn't wait for the action as press does, so the end of the dialog is polled.
        QTRY_VERIFY(discarded(window));
        QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, expected.successMessage)});
        if (expected.bytes) {
            // The written file comes before "state" in the listing's order.
            entries.prepend(u"name"_s);
            QCOMPARE(readFile(m_dir + u"/name"_s), *expected.bytes(distinctCounts()));
        } else {
            counts = CountTable{}; // the loaded file's
        }
        // A save reports the typed name, and Open reports the selected file.
        if (expected.setsFilePath)
            path = m_dir + (expected.bytes ? u"/name"_s : u"/state"_s);
        break;
    case KeyOnDialog::Closes:
        QTRY_VERIFY(discarded(window));
        QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
        break;
    case KeyOnDialog::DoesNothing:
        QVERIFY(window->isVisible());
        QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
        break;
    }
    QCOMPARE(directoryEntries(m_dir), entries);
    QCOMPARE(Module1::tally().counts(), counts);
    // Closing, or a key that does nothing, leaves the label at "before".
    QCOMPARE(shownPath(m_window), path);
}

void FileDialogTest::heldEnterClicksTheButtonOnce_data()
{
    addDialogRows("keypad", "keypad enter", "enter");
}

void FileDialogTest::heldEnterClicksTheButtonOnce()
{
    QFETCH(int, dialog);
    QFETCH(bool, keypad);
    const DialogCase& expected = dialogCases[dialog];
    QPointer<QWidget> window = openFromMainWindow(expected);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget* button = control(window, expected.action);
    button->setFocus();

    // A held key: its first press, then the presses and releases the keyboard repeats, then the
    // release. Without a name, each click would show its own message.
    const auto send = [&](QEvent::Type type, bool repeated) {
        // The last argument marks a repeated event, which is how a held key differs from one that
        // is pressed again and again.
        QKeyEvent event(type, keypad ? Qt::Key_Enter : Qt::Key_Return,
                        keypad ? Qt::KeypadModifier : Qt::NoModifier, u"\r"_s, repeated);
        QApplication::sendEvent(button, &event);
    };
    // The key is sent as six presses and six releases in all, of which the first press and the
    // last release are real.
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 5; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);

    // One box for the twelve events; a click for each repeat would have recorded more.
    QCOMPARE(m_answerer->take(), QList{exclamationBox(expected.failureTitle, expected.missingNameMessage)});
    QVERIFY(window->isVisible());
}

void FileDialogTest::driveListComesFromTheMountTable()
{
    // Lines in the form of Linux's mountinfo, where the fifth field is the mount point. /home is
    // mounted twice and expected once, /proc is left out, and the tmpfs on /run stays.
    const QByteArray table("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "44 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
                           "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                           "40 22 0:34 / /run rw - tmpfs tmpfs rw,mode=755\n"
                           "45 22 8:3 / /home rw - ext4 /dev/sda3 rw\n");
    const QStringList drives{u"/"_s, u"/home"_s, u"/run"_s};
    QStringList asked;
    // Counts how often the dialog asks for the roots.
    int listings = 0;
    const DriveSource source{.roots =
                                 [&] {
                                     ++listings;
                                     return mountPoints(table);
                                 },
                             .isReady = readyAndRecorded(asked),
                             .holding = onTheRoot};
    QPointer<QWidget> window = new FileDialog(fileDialogRow(FileDialogKind::Save), source);
    window->show();
    QVERIFY(waitForStart(window));

    // Opening shows the start directory's drive and reads no table; the list is read when dropped down.
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    QCOMPARE(drive1->currentText(), u"/"_s);
    QCOMPARE(listings, 0);
    QCOMPARE(listedDrives(drive1), drives);
    // The second drop-down has to give the same list without reading the table again, so listings
    // stays at 1.
    QCOMPARE(listedDrives(drive1), drives);
    QCOMPARE(listings, 1);
    // Filling the list doesn't move the selection.
    QCOMPARE(drive1->currentText(), u"/"_s);
    QCOMPARE(asked, QStringList());
}

void FileDialogTest::directoryListHoldsFoldersAndLinksToFoldersOnly()
{
    QVERIFY(QDir(m_dir).mkpath(u"sub/inner"_s));
    QVERIFY(writeFile(m_dir + u"/file"_s, ""));
    // The targets are relative, so each link is resolved from the folder it lies in; "missing"
    // doesn't exist there.
    for (const auto& [name, target] :
         {std::pair{"link to sub", "sub"}, {"file link", "file"}, {"dangling", "missing"}})
        QCOMPARE(::symlink(target, QFile::encodeName(m_dir + u'/' + QLatin1StringView(name)).constData()), 0);

    QPointer<FileDialog> window = dialogStartedIn(m_dir);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    QCOMPARE(dir1->path(), m_dir);
    QCOMPARE(childNames(dir1->currentItem()), (QStringList{u"link to sub"_s, u"sub"_s}));
    // A link counts as a folder only when it leads to one. The link to a file and the dangling one
    // are listed as files.
    QCOMPARE(control<FileList>(window, u"File1"_s)->names(),
             (QStringList{u"dangling"_s, u"file"_s, u"file link"_s}));

    // The link opens as the folder it leads to.
    doubleClickItem(dir1, subdirectoryItem(dir1, u"link to sub"_s));
    QVERIFY(waitForAnswer(window));
    // The path keeps the link's own name and isn't replaced by that of "sub".
    QCOMPARE(dir1->path(), m_dir + u"/link to sub"_s);
    QCOMPARE(childNames(dir1->currentItem()), QStringList{u"inner"_s});
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
}

void FileDialogTest::deepDirectoryKeepsItsSubfoldersInView_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("two levels below the test's folder") << 2;
    // Each level adds the two characters "/d", so a thousand of them make 2000, which leaves room
    // below Linux's limit of 4096 for a path.
    QTest::newRow("a thousand levels below it") << 1000;
}

void FileDialogTest::deepDirectoryKeepsItsSubfoldersInView()
{
    QFETCH(int, depth);
    QString deep = m_dir;
    for (int i = 0; i < depth; ++i)
        deep += u"/d"_s;
    QVERIFY(QDir().mkpath(deep + u"/sub"_s));

    QPointer<FileDialog> window = dialogStartedIn(deep);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    QCOMPARE(dir1->path(), deep);
    QTreeWidgetItem* current = dir1->currentItem();
    QTreeWidgetItem* sub = subdirectoryItem(dir1, u"sub"_s);
    QVERIFY(sub);
    // Every ancestor has its row: the root, each name of the path, and the subdirectory, each row
    // naming its folder and opening it.
    int rows = 0;
    for (QTreeWidgetItemIterator it(dir1); *it; ++it)
        ++rows;
    // A path has as many names as slashes, and the root and "sub" come on top. For "/tmp/x/d/d"
    // that is 4 + 2 = 6 rows.
    QCOMPARE(rows, int(deep.count(u'/')) + 2);
    QStringList names{u"/"_s}, paths{u"/"_s};
    for (const QString& name : deep.split(u'/', Qt::SkipEmptyParts)) {
        names.append(name);
        // The first name follows the root, which already ends in a slash, so "/" leads to "/tmp"
        // and not to "//tmp"; later names get a separator.
        paths.append(paths.size() == 1 ? u'/' + name : paths.back() + u'/' + name);
    }
    names.append(u"sub"_s);
    paths.append(deep + u"/sub"_s);
    QStringList shownNames, shownPaths;
    for (QTreeWidgetItemIterator it(dir1); *it; ++it) {
        shownNames.append((*it)->text(0));
        // The item keeps its folder's path under Qt::UserRole, apart from the text it shows.
        shownPaths.append((*it)->data(0, Qt::UserRole).toString());
    }
    QCOMPARE(shownNames, names);
    QCOMPARE(shownPaths, paths);

    const QRect view = dir1->viewport()->rect();
    const QRect currentRow = dir1->visualItemRect(current);
    const QRect subRow = dir1->visualItemRect(sub);
    // Only the corner is checked, as a row can reach past the right edge of the view.
    QVERIFY2(view.contains(currentRow.topLeft()), qPrintable(u"row at %1"_s.arg(currentRow.left())));
    QVERIFY2(view.contains(subRow.topLeft()), qPrintable(u"row at %1"_s.arg(subRow.left())));
    // The subfolder is still indented by one step against its parent, however deep the two lie.
    QCOMPARE(subRow.left() - currentRow.left(), dir1->indentation());
    // With one step of indentation for each ancestor, a row a thousand levels down would lie far
    // outside the view. The left half is asked for, so that there is room for the name.
    QVERIFY2(subRow.left() < view.width() / 2, qPrintable(u"subdirectory at %1"_s.arg(subRow.left())));
    // The rows are in view without the list having been scrolled sideways.
    QCOMPARE(dir1->horizontalScrollBar()->value(), 0);
}

void FileDialogTest::openingTheShownDirectoryChangesNothing()
{
    QVERIFY(QDir(m_dir).mkdir(u"sub"_s));
    QVERIFY(writeFile(m_dir + u"/state"_s, ""));
    QPointer<FileDialog> window = dialogStartedIn(m_dir);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    auto* file1 = control<FileList>(window, u"File1"_s);
    // The selection serves as a mark: a list that was filled again would have lost it.
    clickFile(window, u"state"_s);
    QSignalSpy changes(dir1, &DirectoryList::change);

    doubleClickItem(dir1, dir1->currentItem());
    // Tried by double click and by Enter, as both are ways to open a folder.
    QTest::keyClick(dir1, Qt::Key_Return);
    QVERIFY(waitForAnswer(window));

    // No change signal, so nothing that follows the directory list is set off.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(file1->selectedName(), u"state"_s);
    QCOMPARE(dir1->path(), m_dir);
    QCOMPARE(childNames(dir1->currentItem()), QStringList{u"sub"_s});
}

void FileDialogTest::longFileNameScrollsIntoView()
{
    // 120 letters are much wider than the file list, which is 193 pixels wide.
    const QString longName = QString(120, u'm');
    for (const QString& name : {u"a"_s, longName, u"z"_s})
        QVERIFY(writeFile(m_dir + u'/' + name, ""));
    QPointer<FileDialog> window = dialogStartedIn(m_dir);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* file1 = control<FileList>(window, u"File1"_s);
    // The long name is neither first nor last, where a list of uniform rows takes its size from.
    QCOMPARE(file1->names(), (QStringList{u"a"_s, longName, u"z"_s}));

    const QModelIndex index = file1->model()->index(int(file1->names().indexOf(longName)), 0);
    // The row has to be wider than the bare text. A row cut to the width of its neighbours "a" and
    // "z" would leave the end of the name out of reach.
    QVERIFY2(file1->visualRect(index).width() > file1->fontMetrics().horizontalAdvance(longName),
             qPrintable(u"row of %1 px"_s.arg(file1->visualRect(index).width())));
    QVERIFY(file1->horizontalScrollBar()->maximum() > 0);
}

void FileDialogTest::fileNamedWithAnyBytesLoadsItself_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    // Position of the file to load in the sorted list; the file's counts are one more than this.
    QTest::addColumn<int>("row");
    // The list sorts by bytes: "x\uFFFD" (EF BF BD in UTF-8) before "x\xff".
    QTest::newRow("a name that is no UTF-8") << QList<QByteArray>{"bad\xff"} << 0;
    // The two names look the same on the screen, because the byte that is no UTF-8 is shown as
    // U+FFFD. Only the row tells them apart.
    QTest::newRow("the twin of its U+FFFD, first") << QList<QByteArray>{"x\xef\xbf\xbd", "x\xff"} << 0;
    QTest::newRow("the name that is no UTF-8, second") << QList<QByteArray>{"x\xef\xbf\xbd", "x\xff"} << 1;
    // The first byte, 0x83, can't begin a character in UTF-8, so this name has no exact form as a
    // QString.
    QTest::newRow("a Shift_JIS name") << QList<QByteArray>{"\x83\x4a\x81\x5b\x83\x68.txt"} << 0;
}

void FileDialogTest::fileNamedWithAnyBytesLoadsItself()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(int, row);
    // Paths are put together as bytes here, as a QString would lose the bytes that are no UTF-8.
    const QByteArray folder = QFile::encodeName(m_dir);
    // File 0 gets 1 in each cell and file 1 gets 2, so the tally shows which of the twins was
    // read.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(writeNativeFile(folder + '/' + names[i], *stateFileBytes(countsOf(i + 1))));

    QPointer<FileDialog> window = dialogStartedIn(m_dir, FileDialogKind::Open);
    // The main window didn't open this dialog, so the test makes the connection that feeds the
    // label.
    connect(window, &FileDialog::filePathUsed, m_window, &MainWindow::setFilePath);
    auto* file1 = control<FileList>(window, u"File1"_s);
    QStringList shown;
    // Decoding replaces what is no UTF-8 with U+FFFD, which is the form the list is expected to
    // show.
    for (const QByteArray& name : names)
        shown.append(QString::fromUtf8(name));
    QCOMPARE(file1->names(), shown);
    // Clicked by row, because clickFile needs a name that is shown once.
    clickItem(file1, file1->model()->index(row, 0));
    press(window, u"open"_s);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"rm-k用ファイルを呼びだしたよ"_s)});
    QCOMPARE(Module1::tally().counts(), countsOf(row + 1));
    QCOMPARE(shownPath(m_window), m_dir + u'/' + shown[row]);
}

void FileDialogTest::folderNamedWithAnyBytesOpensAndTakesASave_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("inside");
    // "dir\uFFFD" (EF BF BD) sorts before "dir\xfe".
    QTest::newRow("the folder whose name is no UTF-8") << 1 << u"in fe"_s;
    QTest::newRow("its twin of U+FFFD") << 0 << u"in fffd"_s;
}

void FileDialogTest::folderNamedWithAnyBytesOpensAndTakesASave()
{
    QFETCH(int, row);
    QFETCH(QString, inside);
    const QByteArray folder = QFile::encodeName(m_dir);
    // In the order of the list, so the row number serves as an index both here and in the tree.
    const QByteArray folders[] = {folder + "/dir\xef\xbf\xbd", folder + "/dir\xfe"};
    for (const QByteArray& path : folders)
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    // The folders get files with different names, which tell the test which one was opened.
    QVERIFY(writeNativeFile(folders[0] + "/in fffd", ""));
    QVERIFY(writeNativeFile(folders[1] + "/in fe", ""));

    QPointer<FileDialog> window = dialogStartedIn(m_dir);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    QCOMPARE(childNames(dir1->currentItem()), (QStringList{u"dir\uFFFD"_s, u"dir\uFFFD"_s}));
    // Taken by position, as subdirectoryItem would find the first of the two for either row.
    doubleClickItem(dir1, dir1->currentItem()->child(row));
    QVERIFY(waitForAnswer(window));

    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
    QCOMPARE(dir1->path(), m_dir + u"/dir\uFFFD"_s);
    QCOMPARE(control<FileList>(window, u"File1"_s)->names(), QStringList{inside});
    typeName(window, u"tally"_s);
    press(window, u"save"_s);
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    // Read through the folder's bytes, since the path shown for both folders is the same.
    QCOMPARE(readNativeFile(folders[row] + "/tally"), stateFileBytes(distinctCounts()));
    // 1 - row is the other folder: 0 for 1 and 1 for 0. It must not hold the file.
    QCOMPARE(readNativeFile(folders[1 - row] + "/tally"), std::nullopt);
}

void FileDialogTest::unlistableStartDirectoryShowsItsAncestors()
{
    // The test runs in two processes. The first finds the variable empty, prepares the folder and
    // starts the second, which finds the path in it and does the checking.
    const QByteArray handed = qgetenv(unlistableStartVariable);
    if (handed.isEmpty()) {
        // Here the test makes the directory and runs itself as the other user in it.
        const OtherUser other;
        if (other.missing())
            QSKIP(qPrintable(*other.missing()));
        const QString start = m_dir + u"/start"_s;
        QVERIFY(QDir(m_dir).mkpath(u"start/sub"_s));
        QVERIFY(writeFile(start + u"/secret"_s, ""));
        // The test's folder may be listed, the start directory only entered.
        QCOMPARE(::chmod(QFile::encodeName(m_dir).constData(), 0755), 0);
        // The last digit counts for the other user: 1 lets them enter the folder but not list it.
        // The 0755 above is needed too, because QTemporaryDir makes its folder for the owner
        // alone.
        QCOMPARE(::chmod(QFile::encodeName(start).constData(), 0711), 0);
        const OtherUserRun run = runAsOtherUser(other, {unlistableStartVariable, start}, start);
        // Passed on as a skip, before passed is looked at, since a skipped run counts as passed.
        if (run.skipped)
            QSKIP(qPrintable(run.output));
        QVERIFY2(run.passed, qPrintable(run.output));
        // The rest of the function belongs to the second run.
        return;
    }

    // As the other user, in the start directory, which may be entered but not listed.
    const QString start = QFile::decodeName(handed);
    const QString parent = QFileInfo(start).path();
    // With the right to read, the folder would be listed and the checks below would not apply.
    if (::access(handed.constData(), R_OK) == 0)
        QSKIP("the start directory can be listed here after all");
    FileDialogRow row = fileDialogRow(FileDialogKind::Save);
    // Mode 0711 gives the other user no right to write here, so the save is recorded and not
    // carried out.
    row.operation = recordPath;
    QVERIFY(QDir::setCurrent(start));
    // The start directory's own drive, and its parent offered as a drive of its own.
    const QString drive = QStorageInfo(parent).rootPath();
    const DriveSource drives{.roots = [&] { return QStringList{drive, parent}; }};
    QPointer<FileDialog> window = new FileDialog(row, drives);
    window->show();
    QVERIFY(waitForStart(window));
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    auto* file1 = control<FileList>(window, u"File1"_s);
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    // Used twice, once after opening and once after coming back. A failed comparison inside
    // returns from the lambda alone, though the test is marked as failed.
    const auto showsTheStart = [&] {
        QCOMPARE(dir1->path(), start);
        QCOMPARE(file1->path(), start);
        QCOMPARE(file1->names(), QStringList());
        // The folder "sub" is there but can't be seen without the right to list.
        QCOMPARE(dir1->currentItem()->childCount(), 0);
        // Every ancestor has its row to climb to, from the root down.
        QStringList ancestors;
        for (QTreeWidgetItem* item = dir1->currentItem()->parent(); item; item = item->parent())
            ancestors.prepend(item->data(0, Qt::UserRole).toString());
        // "/tmp/x/start" has three slashes and three ancestors: "/", "/tmp" and "/tmp/x".
        QCOMPARE(ancestors.size(), start.count(u'/'));
        QCOMPARE(ancestors.front(), u"/"_s);
        QCOMPARE(ancestors.back(), parent);
    };

    showsTheStart();
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
    // Compares the path kept with the entry, not the text shown for it.
    QCOMPARE(drive1->currentData().toString(), drive);

    // The user climbs to the parent, then picks another drive and the start directory's again,
    // which returns to the start directory as it opened.
    doubleClickItem(dir1, dir1->currentItem()->parent());
    QVERIFY(waitForAnswer(window));
    QCOMPARE(dir1->path(), parent);
    // The parent can be listed, so the start directory now appears as an ordinary child.
    QVERIFY(childNames(dir1->currentItem()).contains(u"start"_s));
    pickDrive(drive1, parent);
    QCOMPARE(dir1->path(), parent);
    // This drive holds the current directory, so picking it leads to the start directory and not
    // to the drive's root.
    pickDrive(drive1, drive);
    showsTheStart();
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());

    // A save goes to the start directory.
    typeName(window, u"tally"_s);
    press(window, u"save"_s);
    QCOMPARE(recordedPaths, QStringList{start + u"/tally"_s});
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
}

void FileDialogTest::folderTheUserCantReadOrEnterSaysSo_data()
{
    QTest::addColumn<int>(
        "mode"); // of another user's folder, which the user is neither owner of nor in the group of
    // The last digit is what the other user gets: 4 allows reading without entering, 1 in the next
    // row entering without reading, and 0 in the last row neither.
    QTest::newRow("read, not entered") << 0744;
    QTest::newRow("entered, not read") << 0711;
    QTest::newRow("neither") << 0700;
}

void FileDialogTest::folderTheUserCantReadOrEnterSaysSo()
{
    QFETCH(int, mode);
    const QByteArray handed = qgetenv(privateFolderVariable);
    if (handed.isEmpty()) {
        // Here the test makes the folder and runs itself as the other user beside it.
        const OtherUser other;
        if (other.missing())
            QSKIP(qPrintable(*other.missing()));
        const QString folder = m_dir + u"/private"_s;
        QVERIFY(QDir(m_dir).mkpath(u"private/sub"_s));
        QVERIFY(writeFile(folder + u"/secret"_s, ""));
        // A file beside the folder, by which the second run sees that the file list stayed on the
        // parent.
        QVERIFY(writeFile(m_dir + u"/kept"_s, ""));
        QCOMPARE(::chmod(QFile::encodeName(m_dir).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        // The current row goes along, so the second run fetches the same mode.
        const OtherUserRun run = runAsOtherUser(other, {privateFolderVariable, folder}, m_dir);
        if (run.skipped)
            QSKIP(qPrintable(run.output));
        QVERIFY2(run.passed, qPrintable(run.output));
        return;
    }

    // As the other user, beside the folder.
    const QString folder = QFile::decodeName(handed);
    const QString parent = QFileInfo(folder).path();
    // access succeeds only when both rights are there, so each of the three modes normally makes
    // it fail.
    if (::access(handed.constData(), R_OK | X_OK) == 0)
        QSKIP("the folder can be read and entered here after all");
    const auto listing = readFolder(handed);
    QVERIFY(std::holds_alternative<FolderFault>(listing));
    // Lacking either right gives the same fault, which is checked on readFolder itself before the
    // dialog is tried.
    QCOMPARE(std::get<FolderFault>(listing), FolderFault::Unreadable);
    QPointer<FileDialog> window = dialogStartedIn(parent);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    // The parent can be listed, so the folder has its row even though it can't be opened.
    QTreeWidgetItem* item = subdirectoryItem(dir1, u"private"_s);
    QVERIFY(item);

    doubleClickItem(dir1, item);
    QVERIFY(waitForAnswer(window));

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"フォルダを開けなかったよ"_s,
                                                      u"このフォルダは読めないよ。\n"_s + folder)});
    // The lists stay on the parent, as they do for a folder that has vanished.
    QCOMPARE(dir1->path(), parent);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), parent);
    QCOMPARE(control<FileList>(window, u"File1"_s)->names(), QStringList{u"kept"_s});
}

void FileDialogTest::namesStartingWithADotAreListedAndLoad()
{
    QVERIFY(QDir(m_dir).mkpath(u".config"_s) && QDir(m_dir).mkpath(u"sub"_s));
    // The two files differ in the dot and in their counts, so sevens in the tally mean that
    // ".tally" was read.
    QVERIFY(writeFile(m_dir + u"/.tally"_s, *stateFileBytes(countsOf(7))));
    QVERIFY(writeFile(m_dir + u"/tally"_s, *stateFileBytes(countsOf(1))));
    QPointer<FileDialog> window = dialogStartedIn(m_dir, FileDialogKind::Open);
    connect(window, &FileDialog::filePathUsed, m_window, &MainWindow::setFilePath);
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    // A leading dot hides neither folders nor files, and it sorts before the letters.
    QCOMPARE(childNames(dir1->currentItem()), (QStringList{u".config"_s, u"sub"_s}));
    QCOMPARE(control<FileList>(window, u"File1"_s)->names(), (QStringList{u".tally"_s, u"tally"_s}));

    clickFile(window, u".tally"_s);
    press(window, u"open"_s);
    QVERIFY(waitForAnswer(window));

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"rm-k用ファイルを呼びだしたよ"_s)});
    QCOMPARE(Module1::tally().counts(), countsOf(7));
    QCOMPARE(shownPath(m_window), m_dir + u"/.tally"_s);
}

QTEST_MAIN(FileDialogTest)
#include "tst_filedialog.moc"
