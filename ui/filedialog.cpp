// The file dialogs: one window that names a file and runs one file operation on it.
#include "ui/filedialog.h"

#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "ui/units.h"

#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// Shows a message with the exclamation icon and an OK button; the whole program waits for the OK.
void showExclamation(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// Returns why a file operation failed, with the place of the bad value when it names one.
QString failureReason(const FileError& error)
{
    if (error.line <= 0)
        return error.reason;
    return u"%1行目の%2番目の値：%3"_s.arg(QString::number(error.line), QString::number(error.valueOnLine),
                                           error.reason);
}

bool isReady(const QList<Volume>& volumes, const QString& root)
{
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const Volume& volume) { return volume.rootPath == root && volume.ready; });
}

// Returns where the directory list goes on a volume: the current directory when it lies there,
// else the volume's root.
QString directoryOn(const QList<Volume>& volumes, const QString& root)
{
    const QString current = QDir::currentPath();
    return volumeHolding(volumeRoots(volumes), current) == root ? current : root;
}

} // namespace

FileDialog::FileDialog(const FileDialogRow& row, MainWindow* mainWindow, VolumeProvider volumes)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      m_row(row), m_mainWindow(mainWindow), m_volumes(std::move(volumes))
{
    setObjectName(m_row.name.toString());
    setWindowTitle(m_row.caption.toString());
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twipsSize(6015, 5220));

    createControls();
    setTabOrder();
    fillDriveList();

    const QString start = QDir::currentPath();
    // A start directory that can't be listed still tells where a file goes; the file operation
    // then says what is wrong with it.
    if (!m_dir1->setPath(start))
        m_file1->setPath(start);
    m_drive1->setFocus();
}

void FileDialog::createControls()
{
    m_label1 = place(new QLabel(m_row.heading.toString(), this), u"Label1"_s, twipsRect(120, 120, 3135, 615));
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label1->setFont(gothicFont(14.25));
    setTextColour(m_label1, pureBlue);

    m_drive1 = place(new QComboBox(this), u"Drive1"_s, twipsRect(120, 720, 2295, 300));
    m_dir1 = place(new DirectoryList(this), u"Dir1"_s, twipsRect(120, 1200, 2295, 2400));
    m_file1 = place(new FileList(this), u"File1"_s, twipsRect(2760, 720, 2895, 2970));
    m_text1 = place(new QLineEdit(this), u"Text1"_s, twipsRect(120, 3960, 5535, 375));
    m_action = place(new QPushButton(m_row.actionCaption.toString(), this), m_row.actionName.toString(),
                     twipsRect(3000, 4560, 1215, 375));
    m_exit = place(new QPushButton(u"exit"_s, this), u"exit"_s, twipsRect(4440, 4560, 1215, 375));
    // Neither button is pressed by Enter or Escape.
    for (QPushButton* button : {m_action, m_exit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(m_dir1, &DirectoryList::change, this, &FileDialog::Dir1_Change);
    connect(m_dir1, &DirectoryList::openFailed, this, &FileDialog::showDirectoryFailure);
    connect(m_action, &QPushButton::clicked, this, m_row.handler);
    connect(m_exit, &QPushButton::clicked, this, &FileDialog::exit_Click);
}

void FileDialog::setTabOrder()
{
    QWidget* const order[] = {m_drive1, m_file1, m_dir1, m_text1, m_action, m_exit};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void FileDialog::fillDriveList()
{
    const QStringList roots = volumeRoots(m_volumes());
    for (const QString& root : roots)
        m_drive1->addItem(QDir::toNativeSeparators(root), root);
    m_drive1->setCurrentIndex(int(roots.indexOf(volumeHolding(roots, QDir::currentPath()))));
    connect(m_drive1, &QComboBox::currentIndexChanged, this, &FileDialog::Drive1_Change);
}

void FileDialog::Drive1_Change()
{
    const QString root = m_drive1->currentData().toString();
    const QList<Volume> volumes = m_volumes();
    if (!isReady(volumes, root) || !m_dir1->setPath(directoryOn(volumes, root))) {
        QApplication::beep();
        showExclamation(this, u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s);
    }
}

void FileDialog::Dir1_Change()
{
    m_file1->setPath(m_dir1->path());
}

void FileDialog::exit_Click()
{
    close();
}

void FileDialog::save_Click()
{
    runFileOperation();
}

void FileDialog::open_Click()
{
    runFileOperation();
}

void FileDialog::savehtml_Click()
{
    runFileOperation();
}

void FileDialog::savecsv_Click()
{
    runFileOperation();
}

void FileDialog::runFileOperation()
{
    const QString name = fileName();
    if (name.isEmpty()) {
        // The path would name the directory itself: nothing is written or read.
        showExclamation(this, m_row.failureTitle.toString(), m_row.missingNameMessage.toString());
        return;
    }
    const QString path = formPath(name);
    const QString shownBefore = m_mainWindow ? m_mainWindow->filePath() : QString();
    showFilePath(path);
    if (const std::optional<FileError> error = m_row.operation(path)) {
        showFilePath(shownBefore);
        showExclamation(this, m_row.failureTitle.toString(),
                        m_row.failureMessage.toString().arg(path, failureReason(*error)));
        return;
    }
    showExclamation(this, u"あのね"_s, m_row.successMessage.toString());
    close();
}

QString FileDialog::fileName() const
{
    return m_row.nameSource == FileNameSource::NameBox ? m_text1->text() : m_file1->selectedName();
}

QString FileDialog::formPath(const QString& name) const
{
    // A root directory already ends in the separator; the doubled one is handed on as it is.
    return QDir::toNativeSeparators(m_file1->path()) + QDir::separator() + name;
}

void FileDialog::showFilePath(const QString& path)
{
    // A main window closed by its close box still exists, hidden; its label is set all the same.
    if (m_row.setsFilePath && m_mainWindow)
        m_mainWindow->setFilePath(path);
}

void FileDialog::showDirectoryFailure(const QString& path)
{
    const QString text = QFileInfo::exists(path) ? u"このフォルダは読めないよ。\n%1"_s
                                                 : u"このフォルダは見つからないよ。\n%1"_s;
    showExclamation(this, u"フォルダを開けなかったよ"_s, text.arg(QDir::toNativeSeparators(path)));
}

} // namespace quilmet
