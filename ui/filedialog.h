// The file dialogs: one window that names a file and runs one file operation on it, and the table
// of the four dialogs the main window opens.
#pragma once

#include "files/countfiles.h"
#include "ui/filelists.h"

#include <array>
#include <cstddef>
#include <QPointer>
#include <QStringView>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quilmet {

class FileDialog;
class MainWindow;

// Where a dialog takes the file name from.
enum class FileNameSource { NameBox, SelectedFile };

// What makes one file dialog differ from the others.
struct FileDialogRow
{
    QStringView name; // the window's objectName
    QStringView caption;
    QStringView heading;
    QStringView actionName;
    QStringView actionCaption;
    void (FileDialog::*handler)(); // the action button's click handler
    FileNameSource nameSource;
    std::optional<FileError> (*operation)(const QString& path);
    bool setsFilePath; // whether the main window's filepath label shows the path
    QStringView successMessage;
    QStringView failureTitle;
    QStringView failureMessage; // %1 the path, %2 the reason
    QStringView missingNameMessage;
};

// A modeless tool window that picks a drive, a directory and a file name, runs its row's file
// operation on the path they form, reports the outcome and, after a success, closes.
class FileDialog : public QWidget
{
    Q_OBJECT

public:
    // Builds the dialog of a row on the current directory. mainWindow, when there is one, shows the
    // path of a save or load; volumes lists the drives.
    FileDialog(const FileDialogRow& row, MainWindow* mainWindow, VolumeProvider volumes = systemVolumes);

    // Handle the action buttons' clicks: each runs its row's file operation; the row names which.
    void save_Click();
    void open_Click();
    void savehtml_Click();
    void savecsv_Click();

private:
    void createControls();
    void setTabOrder();
    void fillDriveList();

    void Drive1_Change();
    void Dir1_Change();
    void exit_Click();

    void runFileOperation();
    QString fileName() const;
    QString formPath(const QString& name) const;
    void showFilePath(const QString& path);
    void showDirectoryFailure(const QString& path);

    const FileDialogRow m_row;
    QPointer<MainWindow> m_mainWindow;
    VolumeProvider m_volumes;

    QLabel* m_label1 = nullptr;
    QComboBox* m_drive1 = nullptr;
    DirectoryList* m_dir1 = nullptr;
    FileList* m_file1 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_exit = nullptr;
};

// The four dialogs, in the order of the main window's buttons.
enum class FileDialogKind { Save, Open, Html, Csv };
inline constexpr std::size_t fileDialogCount = 4;

inline constexpr std::array<FileDialogRow, fileDialogCount> fileDialogRows{{
    {u"filesave", u"file save", u"file save", u"save", u"save", &FileDialog::save_Click,
     FileNameSource::NameBox, writeStateFile, true, u"現在の状態を保存したよ", u"保存できなかったよ",
     u"ファイルに保存できなかったよ。\n%1\n%2", u"ファイル名を入れてね"},
    {u"fileopen", u"file open", u"file open", u"open", u"open", &FileDialog::open_Click,
     FileNameSource::SelectedFile, readStateFile, true, u"rm-k用ファイルを呼びだしたよ",
     u"呼び出せなかったよ", u"ファイルを呼び出せなかったよ。\n%1\n%2", u"呼び出すファイルを選んでね"},
    {u"savehtml", u"save html", u"save html", u"savehtml", u"html", &FileDialog::savehtml_Click,
     FileNameSource::NameBox, writeHtmlExport, false, u"htmlファイルを作ったよ", u"書き出せなかったよ",
     u"htmlファイルを書き出せなかったよ。\n%1\n%2", u"ファイル名を入れてね"},
    {u"savecsv", u"save csv", u"save csv", u"savecsv", u"csv", &FileDialog::savecsv_Click,
     FileNameSource::NameBox, writeCsvExport, false, u"csvファイルを作ったよ", u"書き出せなかったよ",
     u"csvファイルを書き出せなかったよ。\n%1\n%2", u"ファイル名を入れてね"},
}};

inline const FileDialogRow& fileDialogRow(FileDialogKind kind)
{
    return fileDialogRows[static_cast<std::size_t>(kind)];
}

} // namespace quilmet
