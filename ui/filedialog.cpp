// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs: one window that names a file and runs one file operation on it.
#include "ui/filedialog.h"

#include "system/heap.h"
#include "ui/clickbutton.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/messages.h"
#include "ui/units.h"
#include "ui/x11windowstate.h"

#include <iterator>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// How long a drive may take before the dialog shows that it waits: a local disk answers well within
// it, and shows nothing.
constexpr std::chrono::milliseconds moment{20};

// The folders and files a large listing holds: past it the memory the lists free when the dialog
// goes is given back to the system, which costs a smaller dialog more than it gains.
constexpr qsizetype largeListing = 10000;

// Reads the folder at path for the lists. A listing that nobody wants by the time it is read (its
// dialog has closed) is dropped at once, and the memory a large one took is given back: nothing
// else would give it back.
std::variant<FolderEntries, FolderFault> readFolderFor(const NativeName& path, const CallLink& call)
{
    std::variant<FolderEntries, FolderFault> listing = readFolder(path);
    if (call.cancelled()) {
        const auto* entries = std::get_if<FolderEntries>(&listing);
        const bool large =
            entries &&
            entries->folders.size() + entries->files.size() + entries->unknown.size() > largeListing;
        listing = FolderFault::Missing;
        if (large)
            trimFreedMemory();
    }
    return listing;
}

} // namespace

FileDialog::FileDialog(const FileDialogRow& row, DriveSource drives)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      m_row(row), m_drives(std::move(drives))
{
    setObjectName(m_row.name.toString());
    setWindowTitle(m_row.caption.toString());
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt leaves tool windows out of its last-window rule; the program ends with its last dialog too.
    setAttribute(Qt::WA_QuitOnClose);
    setFixedSize(twipsSize(6015, 5220));
    keepOffTaskbar(this);
    offerCloseBoxOnly(this);

    m_busyDelay.setSingleShot(true);
    m_busyDelay.setInterval(moment);
    connect(&m_busyDelay, &QTimer::timeout, this, [this] { showBusy(true); });

    // The start directory is read off the thread while the controls are made: on a local disk it
    // is there by the first paint.
    listStart();
    createControls();
    setTabOrder();
}

FileDialog::~FileDialog()
{
    m_askKinds.cancel();
    // The names of a large folder leave the heap holding memory freed only once the lists have
    // gone with the dialog: it is given back to the system at the next turn of the event loop.
    if (qApp && m_dir1->entryCount() > largeListing)
        QTimer::singleShot(0, qApp, [] { trimFreedMemory(); });
}

void FileDialog::closeEvent(QCloseEvent* event)
{
    // The dialog goes with its calls: an answer that comes later finds nobody.
    if (m_call)
        m_call->cancel();
    QWidget::closeEvent(event);
}

void FileDialog::listStart()
{
    // The dialog shows at once, and takes input once it knows where it opens: busy, with its
    // controls disabled, once its drive takes longer than a moment.
    const auto holding = m_drives.holding;
    callDrive<StartPlace>(
        [holding](const CallLink& call) {
            StartPlace found{startDirectory(), QString(), FolderFault::Missing};
            found.drive = holding(found.directory);
            found.listing = readFolderFor(found.directory, call);
            return found;
        },
        [this](const std::optional<StartPlace>& place) { showStart(place); });
}

void FileDialog::showStart(std::optional<StartPlace> place)
{
    if (!m_typedWhileWaiting)
        m_drive1->setFocus();
    if (!place) {
        // The lists show where the dialog would have opened, to climb from or to pick another drive.
        m_start = startDirectory(StartCheck::ByName);
        m_startDrive = volumeHolding(volumeRoots(m_drives.roots()), shownName(m_start));
        m_drive1->setDrives(m_startDrive, m_drives.roots);
        showFolder(m_start, nullptr);
        QTimer::singleShot(0, this, &FileDialog::showNotReady);
    } else {
        m_start = place->directory;
        m_startDrive = place->drive;
        m_drive1->setDrives(m_startDrive, m_drives.roots);
        // A start directory that can't be listed still tells where a file goes and shows its
        // ancestors to climb; the file operation then says what is wrong with it.
        showFolder(m_start, std::get_if<FolderEntries>(&place->listing));
    }
    connect(m_drive1, &QComboBox::currentIndexChanged, this, &FileDialog::Drive1_Change);
}

void FileDialog::showFolder(const NativeName& path, const FolderEntries* entries)
{
    m_dir1->showFolder(path, entries);
    m_askKinds.cancel();
    if (!entries || entries->unknown.isEmpty())
        return;
    // The entries whose type the folder didn't tell join their lists as their answers come.
    m_askKinds = callOffThread<bool>(this,
                                     [this, path, names = entries->unknown](const CallLink& link) {
                                         askEntryKinds(
                                             path, names,
                                             [&](FolderEntries found) {
                                                 link.post([this, found = std::move(found)] {
                                                     m_dir1->addEntries(found);
                                                     m_file1->addFiles(found.files);
                                                 });
                                             },
                                             [&link] { return link.cancelled(); });
                                         return true;
                                     },
                                     noDeadline, {});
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
    m_text1->setAccessibleName(u"ファイル名"_s);
    connect(m_text1, &QLineEdit::textEdited, this,
            [this] { m_typedWhileWaiting = m_typedWhileWaiting || m_call; });
    m_action = place(new ClickButton(m_row.actionCaption.toString(), this), m_row.actionName.toString(),
                     twipsRect(3000, 4560, 1215, 375));
    m_exit = place(new ClickButton(u"exit"_s, this), u"exit"_s, twipsRect(4440, 4560, 1215, 375));
    // Neither button is a default one: Enter clicks only the focused button, Escape neither.
    for (QPushButton* button : {m_action, m_exit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(m_dir1, &DirectoryList::change, this, &FileDialog::Dir1_Change);
    connect(m_dir1, &DirectoryList::openRequested, this, &FileDialog::Dir1_Open);
    connect(m_action, &QPushButton::clicked, this, &FileDialog::action_Click);
    connect(m_exit, &QPushButton::clicked, this, &FileDialog::exit_Click);
}

void FileDialog::setTabOrder()
{
    QWidget* const order[] = {m_drive1, m_file1, m_dir1, m_text1, m_action, m_exit};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

template <typename Result>
void FileDialog::callDrive(std::function<Result(const CallLink&)> call,
                           std::function<void(const std::optional<Result>&)> then)
{
    m_focusedBeforeWait = QApplication::focusWidget();
    m_typedWhileWaiting = false;
    m_busyDelay.start();
    m_call = callOffThread<Result>(
        this, std::move(call), driveDeadline, [this, then = std::move(then)](std::optional<Result> result) {
            endWait();
            then(result);
            if (const auto press = std::exchange(m_pressAfterWait, {}); press && !m_call && isVisible())
                press();
        });
}

void FileDialog::endWait()
{
    m_call.reset();
    m_busyDelay.stop();
    if (!m_busyShown)
        return;
    showBusy(false);
    // The control the wait took the focus from has it back, unless the user has typed a name since.
    QWidget* const focused = m_focusedBeforeWait;
    if (focused && isAncestorOf(focused) && !focused->hasFocus() && !m_typedWhileWaiting)
        focused->setFocus();
}

void FileDialog::showBusy(bool busy)
{
    m_busyShown = busy;
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
    // The exit button and the name box stay: a busy dialog can still be left, and typed into.
    for (QWidget* control : std::initializer_list<QWidget*>{m_drive1, m_dir1, m_file1, m_action})
        control->setEnabled(!busy);
}

void FileDialog::Drive1_Change()
{
    if (m_call) {
        m_pressAfterWait = [this] { Drive1_Change(); };
        return;
    }
    const QString root = m_drive1->currentData().toString();
    // The drive that holds the start directory opens there, any other on its root.
    const NativeName directory = root == m_startDrive ? m_start : nativeName(root);
    const auto isReady = m_drives.isReady;
    callDrive<std::optional<Listing>>(
        [isReady, root, directory](const CallLink& call) -> std::optional<Listing> {
            if (!isReady(root))
                return std::nullopt;
            return readFolderFor(directory, call);
        },
        [this, directory](const std::optional<std::optional<Listing>>& listing) {
            showDrive(directory, listing);
        });
}

void FileDialog::showDrive(const NativeName& directory, const std::optional<std::optional<Listing>>& listing)
{
    const FolderEntries* entries = listing && *listing ? std::get_if<FolderEntries>(&**listing) : nullptr;
    // The start directory shows its ancestors even when it can't be listed, as on opening.
    const bool unlistedStart =
        listing && *listing && directory == m_start && std::holds_alternative<FolderFault>(**listing);
    if (!entries && !unlistedStart) {
        showNotReady();
        return;
    }
    showFolder(directory, entries);
}

void FileDialog::Dir1_Change()
{
    m_file1->setFiles(m_dir1->nativePath(), m_dir1->files());
}

void FileDialog::Dir1_Open(const NativeName& path)
{
    if (m_call) {
        m_pressAfterWait = [this, path] { Dir1_Open(path); };
        return;
    }
    callDrive<Listing>([path](const CallLink& call) { return readFolderFor(path, call); },
                       [this, path](const std::optional<Listing>& listing) { showOpened(path, listing); });
}

void FileDialog::showOpened(const NativeName& path, const std::optional<Listing>& listing)
{
    if (!listing) {
        showNotReady();
    } else if (const auto* fault = std::get_if<FolderFault>(&*listing)) {
        showDirectoryFailure(path, *fault);
    } else {
        showFolder(path, &std::get<FolderEntries>(*listing));
    }
}

void FileDialog::exit_Click()
{
    close();
}

void FileDialog::action_Click()
{
    if (m_call) {
        m_pressAfterWait = [this] { action_Click(); };
        return;
    }
    const NativeName name = fileName();
    if (name.isEmpty()) {
        // The path would name the directory itself: nothing is written or read.
        showExclamation(this, m_row.failureTitle.toString(), m_row.missingNameMessage.toString());
        return;
    }
    const NativeName native = formPath(name);
    // Made now, so that a save holds the counts of the press, however long the drive takes.
    const FileWork work = m_row.operation();
    callDrive<FileOutcome>([work, native](const CallLink&) { return work(native); },
                           [this, path = shownName(native)](const std::optional<FileOutcome>& outcome) {
                               showOutcome(path, outcome);
                           });
}

void FileDialog::showOutcome(const QString& path, const std::optional<FileOutcome>& outcome)
{
    // A file in place, only perhaps not yet on the disk, is a save that says so, not a failure.
    const bool failed = !outcome || (outcome->error && !outcome->error->fileReplaced);
    if (failed) {
        const QString reason = outcome ? failureReason(*outcome->error) : m_row.noAnswerReason.toString();
        showExclamation(this, m_row.failureTitle.toString(),
                        m_row.failureMessage.toString().arg(path, reason));
        return;
    }
    if (outcome->apply) {
        emit countsToBeReplaced();
        outcome->apply();
        emit countsReplaced();
    }
    // The main window's label takes the path only once the operation has succeeded, so that a
    // failure leaves it showing what it showed before.
    if (m_row.setsFilePath)
        emit filePathUsed(path);
    const QString message =
        outcome->error ? u"%1\n%2\n%3"_s.arg(m_row.successMessage.toString(), path, outcome->error->reason)
                       : m_row.successMessage.toString();
    showExclamation(this, u"あのね"_s, message);
    close();
}

NativeName FileDialog::fileName() const
{
    return m_row.nameSource == FileNameSource::NameBox ? nativeName(m_text1->text())
                                                       : m_file1->selectedNativeName();
}

NativeName FileDialog::formPath(const NativeName& name) const
{
    // A root directory already ends in the separator; the doubled one is handed on as it is.
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(m_file1->nativePath()) + QDir::separator() + name;
#else
    return m_file1->nativePath() + '/' + name;
#endif
}

void FileDialog::showNotReady()
{
    QApplication::beep();
    showExclamation(this, u"もーしょうがないなぁ…ちゃんは"_s, u"デバイスが準備されていないよ"_s);
}

void FileDialog::showDirectoryFailure(const NativeName& path, FolderFault fault)
{
    const QString text = fault == FolderFault::Unreadable ? u"このフォルダは読めないよ。\n%1"_s
                                                          : u"このフォルダは見つからないよ。\n%1"_s;
    showExclamation(this, u"フォルダを開けなかったよ"_s, text.arg(QDir::toNativeSeparators(shownName(path))));
}

} // namespace quilmet
