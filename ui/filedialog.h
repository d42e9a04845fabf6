// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs: one window that names a file and runs one file operation on it, and the table
// of the four dialogs the main window opens.
#pragma once

#include "countfiles/countfiles.h"
#include "system/filesystem.h"
#include "system/offthread.h"
#include "ui/filelists.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <QStringView>
#include <QTimer>
#include <QWidget>
#include <variant>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quilmet {

// Where a dialog takes the file name from.
enum class FileNameSource { NameBox, SelectedFile };

// What makes one file dialog differ from the others.
struct FileDialogRow
{
    QStringView name; // the window's objectName
    QStringView caption;
    QStringView heading;
    QStringView actionName; // the action button's objectName
    QStringView actionCaption;
    FileNameSource nameSource;
    FileWork (*operation)(); // made at the press, run off the UI thread
    bool setsFilePath;       // whether the main window's filepath label shows the path after a success
    QStringView successMessage;
    QStringView failureTitle;
    QStringView failureMessage; // %1 the path, %2 the reason
    QStringView missingNameMessage;
    QStringView noAnswerReason; // the reason when the drive doesn't answer in time
};

// How long a drive may take to answer a file operation, a listing or its readiness; past it the
// dialog gives the call up and says the drive doesn't answer.
inline constexpr std::chrono::milliseconds driveDeadline{3000};

// The drives a dialog offers. Its isReady and holding are called off the UI thread, any number at a
// time; roots, which reads the mount table and asks no drive, on it.
struct DriveSource
{
    // Returns the roots of the drives; touches none of them.
    std::function<QStringList()> roots = systemVolumes;
    // Returns whether the drive at a root can be read now; asks that drive alone.
    std::function<bool(const QString& root)> isReady = volumeIsReady;
    // Returns the root of the drive that holds a directory.
    std::function<QString(const NativeName& directory)> holding = volumeOf;
};

// A modeless tool window that picks a drive, a directory and a file name, runs its row's file
// operation on the path they form, reports the outcome and, after a success, closes. Every call that
// a drive can hold runs off the UI thread with a deadline and answers back to the dialog, busy
// meanwhile; a busy dialog still takes its exit button, its close box and typing in its name box.
class FileDialog : public QWidget
{
    Q_OBJECT

public:
    // Builds the dialog of a row, which shows busy until it has found and read its start directory
    // off the UI thread; waits for nothing.
    explicit FileDialog(const FileDialogRow& row, DriveSource drives = {});
    ~FileDialog() override;

    // Returns whether the dialog waits for a drive to answer a call.
    bool isWaiting() const { return m_call.has_value(); }

protected:
    // Closes a busy dialog too, dropping the answer it waits for.
    void closeEvent(QCloseEvent* event) override;

signals:
    // Emitted when a save or a load has succeeded, with the path of its file, before the dialog
    // says so; a failure leaves the main window's label as it was.
    void filePathUsed(const QString& path);
    // Emitted when a load has read its file, just before its counts replace the program's.
    void countsToBeReplaced();
    // Emitted once a load's counts have replaced the program's.
    void countsReplaced();

private:
    void createControls();
    void setTabOrder();

    // Where a dialog opens and what it shows there, found off the UI thread.
    struct StartPlace
    {
        NativeName directory;
        QString drive;
        std::variant<FolderEntries, FolderFault> listing;
    };
    using Listing = std::variant<FolderEntries, FolderFault>;
    void listStart();
    // Shows the start directory found, or, with nothing, the one its drive didn't confirm in time.
    void showStart(std::optional<StartPlace> place);
    // Shows a folder in the lists, and asks the entries of unknown type for the lists off the thread.
    void showFolder(const NativeName& path, const FolderEntries* entries);
    void Drive1_Change();
    void showDrive(const NativeName& directory, const std::optional<std::optional<Listing>>& listing);
    void Dir1_Change();
    void Dir1_Open(const NativeName& path);
    void showOpened(const NativeName& path, const std::optional<Listing>& listing);
    void action_Click();
    void showOutcome(const QString& path, const std::optional<FileOutcome>& outcome);
    void exit_Click();

    // Runs call off the UI thread with the drive's deadline, the dialog busy meanwhile, and hands its
    // result, or nothing past the deadline, to then.
    template <typename Result>
    void callDrive(std::function<Result(const CallLink&)> call,
                   std::function<void(const std::optional<Result>&)> then);
    // Takes the dialog out of its wait once the drive has answered or the deadline has come.
    void endWait();
    // Shows that the dialog waits (a wait cursor, the controls that would start another call
    // disabled), or that it no longer does.
    void showBusy(bool busy);

    NativeName fileName() const;
    NativeName formPath(const NativeName& name) const;
    void showNotReady();
    void showDirectoryFailure(const NativeName& path, FolderFault fault);

    const FileDialogRow m_row;
    const DriveSource m_drives;
    NativeName m_start;
    QString m_startDrive;
    // The call the dialog waits for: no second one is taken meanwhile.
    std::optional<CallLink> m_call;
    bool m_busyShown = false;
    bool m_typedWhileWaiting = false; // the user typed a name meanwhile: the focus stays in the name box
    // A press made in the moment before the dialog showed that it waits, while the controls still
    // looked pressable: taken once the drive has answered, the last one only.
    std::function<void()> m_pressAfterWait;
    QWidget* m_focusedBeforeWait = nullptr;
    QTimer m_busyDelay;  // shows the wait once a drive takes longer than a moment
    CallLink m_askKinds; // the entries of unknown type asked for the lists shown

    QLabel* m_label1 = nullptr;
    DriveList* m_drive1 = nullptr;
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
    {
        .name = u"filesave",
        .caption = u"file save",
        .heading = u"file save",
        .actionName = u"save",
        .actionCaption = u"save",
        .nameSource = FileNameSource::NameBox,
        .operation = stateFileSave,
        .setsFilePath = true,
        .successMessage = u"現在の状態を保存したよ",
        .failureTitle = u"保存できなかったよ",
        .failureMessage = u"ファイルに保存できなかったよ。\n%1\n%2",
        .missingNameMessage = u"ファイル名を入れてね",
        .noAnswerReason = FileFault::noAnswerWhileWriting,
    },
    {
        .name = u"fileopen",
        .caption = u"file open",
        .heading = u"file open",
        .actionName = u"open",
        .actionCaption = u"open",
        .nameSource = FileNameSource::SelectedFile,
        .operation = stateFileLoad,
        .setsFilePath = true,
        .successMessage = u"rm-k用ファイルを呼びだしたよ",
        .failureTitle = u"呼び出せなかったよ",
        .failureMessage = u"ファイルを呼び出せなかったよ。\n%1\n%2",
        .missingNameMessage = u"呼び出すファイルを選んでね",
        .noAnswerReason = FileFault::noAnswer,
    },
    {
        .name = u"savehtml",
        .caption = u"save html",
        .heading = u"save html",
        .actionName = u"savehtml",
        .actionCaption = u"html",
        .nameSource = FileNameSource::NameBox,
        .operation = htmlExport,
        .setsFilePath = false,
        .successMessage = u"htmlファイルを作ったよ",
        .failureTitle = u"書き出せなかったよ",
        .failureMessage = u"htmlファイルを書き出せなかったよ。\n%1\n%2",
        .missingNameMessage = u"ファイル名を入れてね",
        .noAnswerReason = FileFault::noAnswerWhileWriting,
    },
    {
        .name = u"savecsv",
        .caption = u"save csv",
        .heading = u"save csv",
        .actionName = u"savecsv",
        .actionCaption = u"csv",
        .nameSource = FileNameSource::NameBox,
        .operation = csvExport,
        .setsFilePath = false,
        .successMessage = u"csvファイルを作ったよ",
        .failureTitle = u"書き出せなかったよ",
        .failureMessage = u"csvファイルを書き出せなかったよ。\n%1\n%2",
        .missingNameMessage = u"ファイル名を入れてね",
        .noAnswerReason = FileFault::noAnswerWhileWriting,
    },
}};

inline const FileDialogRow& fileDialogRow(FileDialogKind kind)
{
    return fileDialogRows[static_cast<std::size_t>(kind)];
}

} // namespace quilmet
