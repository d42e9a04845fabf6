// Behaviour of the four file dialogs, driven through their real widgets in a temporary directory.
#include "files/countfiles.h"
#include "messageboxanswerer.h"
#include "model/tally.h"
#include "testfiles.h"
#include "ui/filedialog.h"
#include "ui/filelists.h"
#include "ui/mainwindow.h"
#include "windows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// What a test expects of one dialog; the texts are written out here so that a slip in the
// dialog table shows.
struct DialogCase
{
    FileDialogKind kind;
    QString mainButton;
    QString window;
    QString caption;
    QString heading;
    QString action;
    QString actionCaption;
    QString successMessage;
    bool setsFilePath;
    std::optional<QByteArray> (*bytes)(const CountTable& counts);
};

const DialogCase dialogCases[] = {
    {FileDialogKind::Save, u"save"_s, u"filesave"_s, u"file save"_s, u"file save"_s, u"save"_s, u"save"_s,
     u"現在の状態を保存したよ"_s, true, stateFileBytes},
    {FileDialogKind::Open, u"load"_s, u"fileopen"_s, u"file open"_s, u"file open"_s, u"open"_s, u"open"_s,
     u"rm-k用ファイルを呼びだしたよ"_s, true, nullptr},
    {FileDialogKind::Html, u"html"_s, u"savehtml"_s, u"save html"_s, u"save html"_s, u"savehtml"_s, u"html"_s,
     u"htmlファイルを作ったよ"_s, false, htmlExportBytes},
    {FileDialogKind::Csv, u"csv"_s, u"savecsv"_s, u"save csv"_s, u"save csv"_s, u"savecsv"_s, u"csv"_s,
     u"csvファイルを作ったよ"_s, false, csvExportBytes},
};
constexpr int openCase = 1;

QStringList recordedPaths;

// Stands in for a file operation where the test only wants the path it is given.
std::optional<FileError> recordPath(const QString& path)
{
    recordedPaths.append(path);
    return std::nullopt;
}

template <typename T = QWidget> T* control(QWidget* dialog, const QString& name)
{
    T* found = dialog->findChild<T*>(name);
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}

void clickItem(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void doubleClickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    // The events of a real double click: QTest's double click alone lacks the first click and
    // the last release.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
}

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
    doubleClickItem(dir1, dir1->topLevelItem(0));
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        QTreeWidgetItem* item = subdirectoryItem(dir1, part);
        if (!item)
            return QString();
        doubleClickItem(dir1, item);
    }
    return control<FileList>(dialog, u"File1"_s)->path();
}

void clickFile(QWidget* dialog, const QString& name)
{
    auto* file1 = control<FileList>(dialog, u"File1"_s);
    const QList<QListWidgetItem*> found = file1->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    clickItem(file1, file1->indexFromItem(found.front()));
}

void typeName(QWidget* dialog, const QString& name)
{
    QTest::keyClicks(control(dialog, u"Text1"_s), name);
}

void press(QWidget* dialog, const QString& button)
{
    QTest::mouseClick(control(dialog, button), Qt::LeftButton);
}

// Returns whether a closed dialog has been discarded, once its deletion has been delivered.
bool discarded(const QPointer<QWidget>& dialog)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !dialog;
}

} // namespace

class FileDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowShowsItsRowInTheSharedLayout_data();
    void windowShowsItsRowInTheSharedLayout();
    void actionWritesAtTheTypedNameAndCloses_data();
    void actionWritesAtTheTypedNameAndCloses();
    void loadReadsTheSelectedFileNotTheNameBox();
    void pathIsDirectorySeparatorAndName_data();
    void pathIsDirectorySeparatorAndName();
    void failedActionKeepsDialogCountsAndLabel_data();
    void failedActionKeepsDialogCountsAndLabel();
    void enterOpensTheHighlightedDirectoryOnly();
    void vanishedDirectoryIsReportedAndListsStay();
    void buttonShowsTheOpenDialogUnchanged_data();
    void buttonShowsTheOpenDialogUnchanged();
    void allFourDialogsOpenWithTheMainWindowUsable();
    void closingDiscardsTheDialog_data();
    void closingDiscardsTheDialog();
    void pickingVolumeMovesTheLists();
    void unreadableVolumeWarnsAndKeepsTheLists_data();
    void unreadableVolumeWarnsAndKeepsTheLists();
    void dialogOutlivesTheMainWindow();
    void tabOrderStartsOnTheDriveSelector_data();
    void tabOrderStartsOnTheDriveSelector();
    void enterAndEscapePressNothing_data();
    void enterAndEscapePressNothing();

private:
    // Adds a row for each dialog; with a flag, two, the flag true and false.
    void addDialogRows(const char* flag = nullptr, const char* whenTrue = nullptr,
                       const char* whenFalse = nullptr);
    QWidget* openFromMainWindow(const DialogCase& dialog);

    MainWindow* m_window = nullptr;
    QTemporaryDir* m_temp = nullptr;
    QString m_dir;
    MessageBoxAnswerer* m_answerer = nullptr;
};

void FileDialogTest::init()
{
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    m_dir = QFileInfo(m_temp->path()).canonicalFilePath();
    m_window = new MainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    Module1::tally().replaceCounts(distinctCounts());
    m_window->setFilePath(u"before"_s);
    m_answerer = new MessageBoxAnswerer;
}

void FileDialogTest::cleanup()
{
    delete m_answerer;
    delete m_window;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<FileDialog*>(window))
            delete window;
    }
    delete m_temp;
    recordedPaths.clear();
}

void FileDialogTest::addDialogRows(const char* flag, const char* whenTrue, const char* whenFalse)
{
    QTest::addColumn<int>("dialog");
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

QWidget* FileDialogTest::openFromMainWindow(const DialogCase& dialog)
{
    QTest::mouseClick(m_window->findChild<QPushButton*>(dialog.mainButton), Qt::LeftButton);
    const QList<QWidget*> found = windowsNamed(dialog.window);
    if (found.size() != 1 || !found.front()->isVisible())
        qFatal("%s did not open one %s", qPrintable(dialog.mainButton), qPrintable(dialog.window));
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
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->windowType(), Qt::Tool);
    QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!window->windowFlags().testAnyFlags(Qt::WindowMinMaxButtonsHint));
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!window->parentWidget());

    auto* label1 = control<QLabel>(window, u"Label1"_s);
    QCOMPARE(label1->text(), expected.heading);
    QCOMPARE(label1->font().pointSizeF(), 14.25);
    QCOMPARE(label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(control<QPushButton>(window, expected.action)->text(), expected.actionCaption);
    QCOMPARE(control<QPushButton>(window, u"exit"_s)->text(), u"exit"_s);
    QCOMPARE(control<QLineEdit>(window, u"Text1"_s)->text(), QString());

    const std::pair<QString, QRect> places[] = {
        {u"Label1"_s, {8, 8, 209, 41}},  {u"Drive1"_s, {8, 48, 153, 20}},
        {u"Dir1"_s, {8, 80, 153, 160}},  {u"File1"_s, {184, 48, 193, 198}},
        {u"Text1"_s, {8, 264, 369, 25}}, {expected.action, {200, 304, 81, 25}},
        {u"exit"_s, {296, 304, 81, 25}},
    };
    for (const auto& [name, geometry] : places) {
        QWidget* placed = control(window, name);
        QCOMPARE(placed->geometry(), geometry);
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
    QVERIFY(QDir(m_dir).mkdir(u"sub"_s));
    QVERIFY(writeFile(m_dir + u"/other.txt"_s, "other"));
    const QString path = m_dir + u'/' + name;
    if (existing)
        QVERIFY(writeFile(path, "old"));

    QPointer<QWidget> window = openFromMainWindow(expected);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    // Neither a clicked file nor a highlighted directory is used.
    clickFile(window, u"other.txt"_s);
    QCOMPARE(control<QLineEdit>(window, u"Text1"_s)->text(), QString());
    auto* dir1 = control<DirectoryList>(window, u"Dir1"_s);
    clickItem(dir1, dir1->indexFromItem(subdirectoryItem(dir1, u"sub"_s)));
    typeName(window, name);
    press(window, expected.action);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, expected.successMessage)});
    QCOMPARE(readFile(path), *expected.bytes(distinctCounts()));
    QCOMPARE(readFile(m_dir + u"/other.txt"_s), "other");
    QCOMPARE(directoryEntries(m_dir + u"/sub"_s), QStringList());
    QCOMPARE(m_window->filePath(), expected.setsFilePath ? path : u"before"_s);
    QVERIFY(discarded(window));
}

void FileDialogTest::loadReadsTheSelectedFileNotTheNameBox()
{
    QVERIFY(writeFile(m_dir + u"/saved"_s, *stateFileBytes(distinctCounts())));
    CountTable decoy{};
    decoy.fill(7);
    QVERIFY(writeFile(m_dir + u"/decoy"_s, *stateFileBytes(decoy)));
    Module1::tally().replaceCounts(CountTable{});
    Module1::tally().selectCategory(5);

    QPointer<QWidget> window = openFromMainWindow(dialogCases[openCase]);
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    clickFile(window, u"saved"_s);
    typeName(window, u"decoy"_s);
    press(window, u"open"_s);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"rm-k用ファイルを呼びだしたよ"_s)});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(int{Module1::tally().currentCategory()}, 5);
    QCOMPARE(m_window->filePath(), m_dir + u"/saved"_s);
    // The main window redraws nothing of the load.
    QCOMPARE(m_window->findChild<QLabel*>(u"la_number_0"_s)->text(), u" "_s);
    QVERIFY(discarded(window));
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
    const bool selects = dialog == openCase;
    FileDialogRow row = fileDialogRow(expected.kind);
    row.operation = recordPath;
    QVERIFY(writeFile(m_dir + u"/ a state "_s, ""));

    QPointer<QWidget> window = new FileDialog(row, m_window);
    window->show();
    const QString directory = atRoot ? u"/"_s : m_dir;
    QCOMPARE(openDirectory(window, directory), directory);
    // Nothing is trimmed or added: blanks around the name and no extension stay as they are.
    QString name = u" a state "_s;
    if (selects && atRoot) {
        auto* file1 = control<FileList>(window, u"File1"_s);
        if (file1->count() == 0)
            QSKIP("the root directory holds no file to select");
        name = file1->item(0)->text();
    }
    if (selects)
        clickFile(window, name);
    typeName(window, selects ? u"ignored"_s : name);
    press(window, expected.action);

    const QString path = atRoot ? u"//"_s + name : m_dir + u'/' + name;
    QCOMPARE(recordedPaths, QStringList{path});
    QCOMPARE(m_window->filePath(), expected.setsFilePath ? path : u"before"_s);
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, expected.successMessage)});
}

void FileDialogTest::failedActionKeepsDialogCountsAndLabel_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("place");

    const QString saveTitle = u"保存できなかったよ"_s;
    const QString exportTitle = u"書き出せなかったよ"_s;
    const QString noName = u"ファイル名を入れてね"_s;
    const QString openTitle = u"呼び出せなかったよ"_s;
    QTest::newRow("filesave without a name")
        << 0 << QString() << QByteArray() << saveTitle << noName << QString();
    QTest::newRow("filesave into a missing directory")
        << 0 << u"missing/tally"_s << QByteArray() << saveTitle << QString() << QString();
    QTest::newRow("fileopen without a selected file")
        << 1 << QString() << QByteArray() << openTitle << u"呼び出すファイルを選んでね"_s << QString();
    QTest::newRow("fileopen of a bad value")
        << 1 << u"bad"_s << QByteArray("1\r\nx\r\n") << openTitle << QString() << u"2行目の1番目の値"_s;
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
    QCOMPARE(box, exclamationBox(title, box.text));
    if (!plainText.isEmpty()) {
        QCOMPARE(box.text, plainText);
    } else {
        // The message names the file and the reason the file operation gave.
        const QString path = m_dir + u'/' + name;
        const std::optional<FileError> error = fileDialogRow(expected.kind).operation(path);
        QVERIFY(error);
        QVERIFY2(box.text.contains(path), qPrintable(box.text));
        QVERIFY2(box.text.contains(error->reason), qPrintable(box.text));
        QVERIFY2(box.text.contains(place), qPrintable(box.text));
    }
    QVERIFY(window && window->isVisible());
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(m_window->filePath(), u"before"_s);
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
    QSignalSpy changes(dir1, &DirectoryList::change);

    // Down highlights the first subdirectory; only Enter opens it.
    QTest::keyClick(dir1, Qt::Key_Down);
    QCOMPARE(dir1->currentItem()->text(0), u"sub"_s);
    QCOMPARE(file1->path(), m_dir);
    QCOMPARE(changes.count(), 0);
    QTest::keyClick(dir1, Qt::Key_Return);

    QCOMPARE(changes.count(), 1);
    QCOMPARE(dir1->path(), m_dir + u"/sub"_s);
    QCOMPARE(file1->path(), m_dir + u"/sub"_s);
    QCOMPARE(file1->item(0)->text(), u"inside"_s);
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
    QTreeWidgetItem* gone = subdirectoryItem(dir1, u"gone"_s);
    QVERIFY(gone);
    QVERIFY(QDir(m_dir).rmdir(u"gone"_s));

    doubleClickItem(dir1, gone);

    QCOMPARE(m_answerer->take(),
             QList{exclamationBox(u"フォルダを開けなかったよ"_s,
                                  u"このフォルダは見つからないよ。\n"_s + m_dir + u"/gone"_s)});
    QCOMPARE(dir1->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->count(), 1);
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
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    QWidget* second = openFromMainWindow(expected);

    QCOMPARE(second, first);
    QCOMPARE(windowsNamed(expected.window).size(), 1);
    QVERIFY(QTest::qWaitForWindowActive(second));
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
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(m_window->findChild<QPushButton*>(u"card_1"_s), Qt::LeftButton);
    QCOMPARE(m_window->findChild<QLabel*>(u"Label1"_s)->text(), u"sweet"_s);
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
    clickFile(window, u"state"_s);
    typeName(window, u"name"_s);

    if (byExit)
        press(window, u"exit"_s);
    else
        window->close();

    QVERIFY(discarded(window));
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
    QCOMPARE(directoryEntries(m_dir), QStringList{u"state"_s});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(m_window->filePath(), u"before"_s);

    QWidget* reopened = openFromMainWindow(expected);
    QCOMPARE(control<QLineEdit>(reopened, u"Text1"_s)->text(), QString());
    QCOMPARE(control<DirectoryList>(reopened, u"Dir1"_s)->path(), QDir::currentPath());
    QCOMPARE(control<FileList>(reopened, u"File1"_s)->path(), QDir::currentPath());
    QCOMPARE(control<FileList>(reopened, u"File1"_s)->selectedItems(), QList<QListWidgetItem*>());
    QCOMPARE(control<QComboBox>(reopened, u"Drive1"_s)->currentText(),
             QStorageInfo(QDir::currentPath()).rootPath());
}

void FileDialogTest::pickingVolumeMovesTheLists()
{
    const QList<Volume> volumes = {{m_dir, true}, {u"/"_s, true}, {m_dir, true}};
    QPointer<QWidget> window =
        new FileDialog(fileDialogRow(FileDialogKind::Save), nullptr, [&] { return volumes; });
    window->show();
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    QCOMPARE(drive1->count(), 2);
    QCOMPARE(drive1->itemText(0), u"/"_s);
    QCOMPARE(drive1->itemText(1), m_dir);
    QCOMPARE(drive1->currentText(), u"/"_s);

    // A volume that doesn't hold the current directory opens on its root.
    drive1->setCurrentIndex(1);
    QCOMPARE(control<DirectoryList>(window, u"Dir1"_s)->path(), m_dir);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), m_dir);

    // The volume that holds it opens on the current directory.
    drive1->setCurrentIndex(0);
    QCOMPARE(control<DirectoryList>(window, u"Dir1"_s)->path(), QDir::currentPath());
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), QDir::currentPath());
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
}

void FileDialogTest::unreadableVolumeWarnsAndKeepsTheLists_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("ready");
    QTest::newRow("not ready") << u"/cd"_s << false;
    QTest::newRow("root missing") << u"/none"_s << true;
}

void FileDialogTest::unreadableVolumeWarnsAndKeepsTheLists()
{
    QFETCH(QString, root);
    QFETCH(bool, ready);
    const QString shown = m_dir + u"/shown"_s;
    const QString bad = m_dir + root;
    QVERIFY(QDir(m_dir).mkdir(u"shown"_s) && QDir(m_dir).mkdir(u"cd"_s));
    const QList<Volume> volumes = {{u"/"_s, true}, {shown, true}, {bad, ready}};
    QPointer<QWidget> window =
        new FileDialog(fileDialogRow(FileDialogKind::Save), nullptr, [&] { return volumes; });
    window->show();
    auto* drive1 = control<QComboBox>(window, u"Drive1"_s);
    drive1->setCurrentIndex(drive1->findText(shown));
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), shown);

    drive1->setCurrentIndex(drive1->findText(bad));

    QCOMPARE(m_answerer->take(),
             QList{exclamationBox(u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s)});
    QCOMPARE(drive1->currentText(), bad);
    QCOMPARE(control<DirectoryList>(window, u"Dir1"_s)->path(), shown);
    QCOMPARE(control<FileList>(window, u"File1"_s)->path(), shown);

    // The action then works in the directory the lists still show.
    typeName(window, u"tally"_s);
    press(window, u"save"_s);
    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    QCOMPARE(readFile(shown + u"/tally"_s), *stateFileBytes(distinctCounts()));
}

void FileDialogTest::dialogOutlivesTheMainWindow()
{
    QPointer<QWidget> window = openFromMainWindow(dialogCases[0]);
    m_window->close();
    QVERIFY(!m_window->isVisible());
    QVERIFY(window->isVisible());
    CountTable counts = distinctCounts();
    counts[0] = 1234;
    Module1::tally().replaceCounts(counts);

    QCOMPARE(openDirectory(window, m_dir), m_dir);
    typeName(window, u"tally"_s);
    press(window, u"save"_s);

    QCOMPARE(m_answerer->take(), QList{exclamationBox(u"あのね"_s, u"現在の状態を保存したよ"_s)});
    QCOMPARE(readFile(m_dir + u"/tally"_s), *stateFileBytes(counts));
    QCOMPARE(Module1::tally().counts(), counts);
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->filePath(), m_dir + u"/tally"_s);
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

    const QStringList order = {u"File1"_s, u"Dir1"_s,  u"Text1"_s, dialogCases[dialog].action,
                               u"exit"_s,  u"Drive1"_s};
    for (const QString& name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control(window, name));
    }
}

void FileDialogTest::enterAndEscapePressNothing_data()
{
    addDialogRows();
}

void FileDialogTest::enterAndEscapePressNothing()
{
    QFETCH(int, dialog);
    const DialogCase& expected = dialogCases[dialog];
    QVERIFY(writeFile(m_dir + u"/state"_s, *stateFileBytes(CountTable{})));
    QWidget* window = openFromMainWindow(expected);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(openDirectory(window, m_dir), m_dir);
    clickFile(window, u"state"_s);
    typeName(window, u"name"_s);

    for (const QString& name : {u"Text1"_s, expected.action, u"exit"_s, u"File1"_s, u"Drive1"_s}) {
        QWidget* focused = control(window, name);
        focused->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(focused, key);
    }

    QVERIFY(window->isVisible());
    QCOMPARE(m_answerer->take(), QList<AnsweredBox>());
    QCOMPARE(directoryEntries(m_dir), QStringList{u"state"_s});
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(m_window->filePath(), u"before"_s);
}

QTEST_MAIN(FileDialogTest)
#include "tst_filedialog.moc"
