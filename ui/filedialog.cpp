// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs: one window that names a file and runs one file operation on it.
#include "ui/filedialog.h"

#include "ui/clickbutton.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/units.h"
#include "ui/x11windowstate.h"

#include <iterator>
#include <QApplication>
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

} // namespace

FileDialog::FileDialog(const FileDialogRow& row, DriveSource drives)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      m_row(row), m_drives(std::move(drives)), m_start(startDirectory()),
      m_startDrive(m_drives.holding(m_start))
{
    setObjectName(m_row.name.toString());
    setWindowTitle(m_row.caption.toString());
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt leaves tool windows out of its last-window rule; the program ends with its last dialog too.
    setAttribute(Qt::WA_QuitOnClose);
    setFixedSize(twipsSize(6015, 5220));
    keepOffTaskbar(this);

    createControls();
    setTabOrder();
    fillDriveList();

    // A start directory that can't be listed still tells where a file goes; the file operation
    // then says what is wrong with it.
    if (!m_dir1->setPath(m_start))
        m_file1->setFiles(m_start, {});
    m_drive1->setFocus();
}

void FileDialog::createControls()
{
    m_label1 = place(new QLabel(m_row.heading.toString(), this), u"Label1"_s, twipsRect(120, 120, 3135, 615));
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label1->setFont(gothicFont(14.25));
    setTextColour(m_label1, pureBlue);

    m_drive1 = place(new DriveList(this), u"Drive1"_s, twipsRect(120, 720, 2295, 300));
    m_dir1 = place(new DirectoryList(this), u"Dir1"_s, twipsRect(120, 1200, 2295, 2400));
    m_file1 = place(new FileList(this), u"File1"_s, twipsRect(2760, 720, 2895, 2970));
    m_text1 = place(new QLineEdit(this), u"Text1"_s, twipsRect(120, 3960, 5535, 375));
    m_action = place(new ClickButton(m_row.actionCaption.toString(), this), m_row.actionName.toString(),
                     twipsRect(3000, 4560, 1215, 375));
    m_exit = place(new ClickButton(u"exit"_s, this), u"exit"_s, twipsRect(4440, 4560, 1215, 375));
    // Neither button is a default one: Enter clicks only the focused button, Escape neither.
    for (QPushButton* button : {m_action, m_exit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(m_dir1, &DirectoryList::change, this, &FileDialog::Dir1_Change);
    connect(m_dir1, &DirectoryList::openFailed, this, &FileDialog::showDirectoryFailure);
    connect(m_action, &QPushButton::clicked, this, &FileDialog::action_Click);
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
    m_drive1->setDrives(m_startDrive, m_drives.roots);
    connect(m_drive1, &QComboBox::currentIndexChanged, this, &FileDialog::Drive1_Change);
}

void FileDialog::Drive1_Change()
{
    const QString root = m_drive1->currentData().toString();
    // The drive that holds the start directory opens there, any other on its root.
    const QString directory = root == m_startDrive ? m_start : root;
    if (!m_drives.isReady(root) || !m_dir1->setPath(directory)) {
        QApplication::beep();
        showExclamation(this, u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s);
    }
}

void FileDialog::Dir1_Change()
{
    m_file1->setFiles(m_dir1->path(), m_dir1->files());
}

void FileDialog::exit_Click()
{
    close();
}

void FileDialog::action_Click()
{
    const QString name = fileName();
    if (name.isEmpty()) {
        // The path would name the directory itself: nothing is written or read.
        showExclamation(this, m_row.failureTitle.toString(), m_row.missingNameMessage.toString());
        return;
    }
    const QString path = formPath(name);
    if (const std::optional<FileError> error = m_row.operation(path)) {
        showExclamation(this, m_row.failureTitle.toString(),
                        m_row.failureMessage.toString().arg(path, failureReason(*error)));
        return;
    }
    // The main window's label takes the path only once the operation has succeeded, so that a
    // failure leaves it showing what it showed before.
    if (m_row.setsFilePath)
        emit filePathUsed(path);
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

void FileDialog::showDirectoryFailure(const QString& path)
{
    const QString text = QFileInfo::exists(path) ? u"このフォルダは読めないよ。\n%1"_s
                                                 : u"このフォルダは見つからないよ。\n%1"_s;
    showExclamation(this, u"フォルダを開けなかったよ"_s, text.arg(QDir::toNativeSeparators(path)));
}

} // namespace quilmet
