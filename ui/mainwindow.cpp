// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the category and character buttons, the count labels and the file buttons.
#include "ui/mainwindow.h"

#include "assets/assets.h"
#include "countfiles/cataloguetext.h"
#include "model/tally.h"
#include "recovery/recoverycopy.h"
#include "ui/aboutwindow.h"
#include "ui/clickbutton.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/messages.h"
#include "ui/mousedownbutton.h"
#include "ui/units.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPaintEvent>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

constexpr QSize clientSize = twipsSize(10050, 6165);

// The longest the menu waits for the state folder's drive before it says the drive doesn't answer.
constexpr std::chrono::milliseconds previousCopyWait{3000};

// What a screen reader calls the labels that show a value; it reads the value after the name.
const QString filePathLabelName = u"ファイルの場所"_s;
const QString categoryLabelName = u"カテゴリー"_s;

// Returns a value label's accessible name, with the value it shows.
QString nameWithValue(const QString& name, const QString& value)
{
    return u"%1：%2"_s.arg(name, value);
}

// Returns what a screen reader calls character c's button: its column heading, which names the
// character besides its number.
QString characterName(int c)
{
    return fromCatalogue(CharacterTable[c].headerLabel);
}

// Returns what a screen reader calls the label of character c's count.
QString countLabelName(int c)
{
    return u"%1の枚数"_s.arg(characterName(c));
}

QLabel* makeLabel(const QString& name, const QString& text, const QRect& geometry, QWidget* parent)
{
    auto* label = place(new QLabel(text, parent), name, geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Shows a modeless window, or brings the open one to the front as it is, minimised or not.
void bringToFront(QWidget* window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// The client area, which paints its own light grey. Set as a palette, the colour would give every
// control a palette of its own, and the style would then draw each button afresh instead of
// reusing the drawing of the first button of the same size.
class ClientArea : public QWidget
{
public:
    explicit ClientArea(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter(this).fillRect(event->rect(), bgrColor(lightGrey));
    }
};

ClickButton* makeButton(const QString& name, const QString& text, const QRect& geometry, QWidget* parent)
{
    return place(new ClickButton(text, parent), name, geometry);
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(u"quilmet"_s);
    setWindowTitle(u"Quilmet（Quilmet）ver3.00"_s);
    setFont(gothicFont(9));

    createMenu();
    createControls();
    resize(clientSize.width(), clientSize.height() + menuBar()->sizeHint().height());

    Form_Load();
}

MainWindow::~MainWindow()
{
    delete m_helpVer;
    for (const QPointer<FileDialog>& dialog : m_fileDialogs)
        delete dialog;
}

void MainWindow::createMenu()
{
    menuBar()->setAccessibleName(u"メニュー"_s);
    QMenu* menu = menuBar()->addMenu(u"Quilmet"_s);
    menu->setObjectName(u"menu"_s);
    menu->setAccessibleName(u"Quilmet"_s);
    QAction* ver = menu->addAction(u"バージョン"_s, this, &MainWindow::ver_Click);
    ver->setObjectName(u"ver"_s);
    QAction* previous = menu->addAction(u"前回の枚数を呼び出す"_s, this, &MainWindow::previous_Click);
    previous->setObjectName(u"previous"_s);
    QAction* exit = menu->addAction(u"終了"_s, this, &endProgram);
    exit->setObjectName(u"exit"_s);
}

void MainWindow::createControls()
{
    auto* client = new ClientArea(this);
    client->setObjectName(u"client"_s);
    setCentralWidget(client);

    QLabel* banner = makeLabel(u"Image1"_s, QString(), twipsRect(0, 0, 6000, 900), client);
    banner->setPixmap(QPixmap::fromImage(assets::banner(devicePixelRatio())));
    banner->setAccessibleName(u"Quilmet ver3.00"_s);

    // Keyboard focus visits the categories, the characters, then the file buttons.
    QList<QWidget*> tabOrder;
    for (int k = 0; k < categoryCount; ++k) {
        const QString name = fromCatalogue(CategoryTable[k].displayName);
        ClickButton* card =
            makeButton(u"card_%1"_s.arg(k), name,
                       twipsRect(120 + 1440 * (k % 7), 960 + 600 * (k / 7), 1200, 400), client);
        connect(card, &QPushButton::clicked, this, [this, k] { card_Click(k); });
        tabOrder << card;
    }

    m_filepath = makeLabel(u"filepath"_s, QString(), twipsRect(240, 2760, 9495, 375), client);
    m_filepath->setAccessibleName(filePathLabelName);
    m_filepath->setFont(gothicFont(12));
    setTextColour(m_filepath, pureBlue);

    m_label1 = makeLabel(u"Label1"_s, QString(), twipsRect(240, 3360, 2775, 375), client);
    m_label1->setAccessibleName(categoryLabelName);
    m_label1->setFont(gothicFont(14.25));
    setTextColour(m_label1, pureBlue);

    makeLabel(u"Label2"_s, u"右クリックでカウントが減るの"_s, twipsRect(240, 4080, 5295, 255), client);

    for (int c = 0; c < characterCount; ++c) {
        auto* number = place(new MouseDownButton(fromCatalogue(CharacterTable[c].buttonCaption), client),
                             u"number_%1"_s.arg(c), twipsRect(120 + 1080 * c, 4440, 975, 375));
        number->setAutoDefault(false);
        connect(number, &MouseDownButton::mouseDown, this,
                [this, c](Qt::MouseButton button) { number_MouseDown(c, button); });
        number->setAccessibleName(characterName(c));
        m_number[c] = number;
        tabOrder << number;

        QLabel* count =
            makeLabel(u"la_number_%1"_s.arg(c), u" "_s, twipsRect(240 + 1080 * c, 4920, 735, 375), client);
        setTextColour(count, pureRed);
        count->setAccessibleName(countLabelName(c));
        m_laNumber[c] = count;
    }

    ClickButton* save = makeButton(u"save"_s, u"保存"_s, twipsRect(120, 5640, 1095, 375), client);
    ClickButton* load = makeButton(u"load"_s, u"呼び出し"_s, twipsRect(1440, 5640, 1095, 375), client);
    ClickButton* html = makeButton(u"html"_s, u"html出力"_s, twipsRect(2760, 5640, 1095, 375), client);
    ClickButton* csv = makeButton(u"csv"_s, u"csv出力"_s, twipsRect(4080, 5640, 1095, 375), client);
    ClickButton* end = makeButton(u"end"_s, u"おわるの"_s, twipsRect(8520, 5640, 1215, 375), client);
    connect(save, &QPushButton::clicked, this, &MainWindow::save_Click);
    connect(load, &QPushButton::clicked, this, &MainWindow::load_Click);
    connect(html, &QPushButton::clicked, this, &MainWindow::html_Click);
    connect(csv, &QPushButton::clicked, this, &MainWindow::csv_Click);
    connect(end, &QPushButton::clicked, this, &endProgram);
    tabOrder << save << end << load << html << csv;

    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    tabOrder.front()->setFocus();
}

void MainWindow::Form_Load()
{
    Module1::tally().clearCounts();
}

void MainWindow::card_Click(int index)
{
    const CategoryIndex category(index);
    // The name and counts as they stood before the category became current; the labels show them
    // and read nothing else, so they come out as if they had been set before the change.
    const std::optional<SelectedCategory> selected = Module1::tally().selectCategory(category);
    if (!selected)
        return;
    m_label1->setText(fromCatalogue(selected->name));
    m_label1->setAccessibleName(nameWithValue(categoryLabelName, m_label1->text()));
    for (int c = 0; c < characterCount; ++c)
        showCount(c, category, selected->counts[c]);
}

void MainWindow::number_MouseDown(int index, Qt::MouseButton button)
{
    int delta = 0;
    if (button == Qt::LeftButton)
        delta = 1;
    else if (button == Qt::RightButton)
        delta = -1;
    else
        return;

    const auto count = Module1::tally().adjustCount(CharacterIndex(index), delta);
    if (!count) {
        // The count stays at its limit; the beep tells the user the press was refused.
        QApplication::beep();
        return;
    }
    showCount(index, Module1::tally().currentCategory(), *count);
    noteCountsChanged();
}

void MainWindow::noteCountsChanged()
{
    if (m_recovery)
        m_recovery->noteChange();
}

void MainWindow::noteCountsToBeReplaced()
{
    // The counts before stay in the copy so far, so that the menu item can bring them back.
    if (m_recovery)
        m_recovery->startNewCopy();
}

void MainWindow::showCount(int index, CategoryIndex category, int count)
{
    const QString text = QString::fromStdString(countText(count));
    m_laNumber[index]->setText(text);
    m_laNumber[index]->setAccessibleName(nameWithValue(countLabelName(index), text));
    // Lets a screen reader announce the count with the character's button.
    m_number[index]->setAccessibleDescription(
        u"%1: %2"_s.arg(fromCatalogue(CategoryTable[category].displayName), text));
}

void MainWindow::setFilePath(const QString& path)
{
    // A long path keeps its start and its file name; the whole path is in the tool tip.
    m_filepath->setText(m_filepath->fontMetrics().elidedText(path, Qt::ElideMiddle, m_filepath->width()));
    m_filepath->setToolTip(path);
    m_filepath->setAccessibleName(nameWithValue(filePathLabelName, path));
}

void MainWindow::ver_Click()
{
    if (!m_helpVer)
        m_helpVer = new AboutWindow;
    bringToFront(m_helpVer);
}

void MainWindow::setRecoveryCopy(RecoveryCopy* recovery)
{
    m_recovery = recovery;
}

void MainWindow::previous_Click()
{
    const auto show = [this, self = QPointer(this)](const CopySearch& found) {
        if (!self)
            return;
        m_findingPrevious = false;
        if (const auto* notKept = std::get_if<CountsNotKept>(&found)) {
            showExclamation(this, u"呼び出さなかったよ"_s,
                            u"いまの枚数を写しに残せないので、前回の枚数は呼び出さなかったよ。\n%1\n%2"_s.arg(
                                notKept->error.path, failureReason(notKept->error)));
            return;
        }
        const auto* copy = std::get_if<EarlierCopy>(&found);
        if (!copy) {
            showExclamation(this, u"あのね"_s, u"前回の枚数はないよ"_s);
            return;
        }
        if (const auto* error = std::get_if<FileError>(&copy->content)) {
            const FileDialogRow& load = fileDialogRow(FileDialogKind::Open);
            showExclamation(this, load.failureTitle.toString(),
                            load.failureMessage.toString().arg(copy->path, failureReason(*error)));
            return;
        }
        // As a load does: the labels show the counts at the next category press; the path label
        // keeps the user's file.
        noteCountsToBeReplaced();
        Module1::tally().replaceCounts(std::get<CountTable>(copy->content));
        noteCountsChanged();
        showExclamation(this, u"あのね"_s,
                        copy->newestAgain ? u"いちばん古い枚数の次なので、いちばん新しい枚数を呼び出したよ"_s
                                          : u"前回の枚数を呼び出したよ"_s);
    };
    if (!m_recovery) {
        show(std::monostate());
        return;
    }
    // One search at a time: a second choice of the item while the drive is slow adds nothing.
    if (m_findingPrevious)
        return;
    m_findingPrevious = true;
    m_recovery->findEarlierCopy(previousCopyWait, show);
}

void MainWindow::save_Click()
{
    showFileDialog(FileDialogKind::Save);
}

void MainWindow::load_Click()
{
    showFileDialog(FileDialogKind::Open);
}

void MainWindow::html_Click()
{
    showFileDialog(FileDialogKind::Html);
}

void MainWindow::csv_Click()
{
    showFileDialog(FileDialogKind::Csv);
}

void MainWindow::showFileDialog(FileDialogKind kind)
{
    QPointer<FileDialog>& dialog = m_fileDialogs[static_cast<std::size_t>(kind)];
    // Without an owner: the dialog stays open and usable when the main window is closed.
    if (!dialog) {
        dialog = new FileDialog(fileDialogRow(kind));
        connect(dialog, &FileDialog::filePathUsed, this, &MainWindow::setFilePath);
        // A load replaces the counts as the menu item does.
        connect(dialog, &FileDialog::countsToBeReplaced, this, &MainWindow::noteCountsToBeReplaced);
        connect(dialog, &FileDialog::countsReplaced, this, &MainWindow::noteCountsChanged);
    }
    bringToFront(dialog);
}

void endProgram()
{
    QCoreApplication::exit(0);
}

} // namespace quilmet
