// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery copy: the counts of each run, kept in the user's state folder in the state file's
// format, so that a run that ends without a save, or is ended, can be loaded by the next.
#pragma once

#include "countfiles/countfiles.h"
#include "system/offthread.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>
#include <variant>

namespace quilmet {

// How many copies are kept: the newest, each of its own run.
inline constexpr int keptRecoveryCopies = 10;

// The reason given for a state folder that doesn't answer in time; %1 the seconds waited.
inline constexpr QStringView folderNotAnswering = u"%1 秒待ってもドライブが応答しません";

// The reason given when the counts of now were written but are in no copy of the folder.
inline constexpr QStringView copyMissing = u"いまの枚数の写しがフォルダにありません";

// Returns the folder the copies are kept in: $XDG_STATE_HOME/quilmet, or ~/.local/state/quilmet
// when that is unset or not absolute; %LOCALAPPDATA%\Quilmet on Windows. Touches no drive.
QString recoveryFolder();

// Returns the name of the copy of a run started at start by process pid: the start in UTC to the
// millisecond, then the pid, so that the names sort by start and two runs never share one.
QString recoveryCopyName(const QDateTime& start, qint64 pid);

// Returns whether name is one that recoveryCopyName gives.
bool isRecoveryCopyName(QStringView name);

// Returns the copies' names among names, newest first, those started after now after all others;
// other names are left out.
QStringList newestCopiesFirst(const QStringList& names, const QDateTime& now);

// A copy as read back: its name, and its counts when it reads as a load reads a state file.
struct ReadCopy
{
    QString name;
    std::optional<CountTable> counts;
};

// Returns the copies to remove among names, given newest first (as newestCopiesFirst gives them),
// read one by one with read as far as needed: a copy whose table a newer copy holds, and every copy
// past the keptRecoveryCopies newest that remain; never own, which counts among those kept.
QStringList copiesToRemove(const QStringList& newestFirst, const QString& own,
                           const std::function<std::optional<CountTable>(const QString& name)>& read);

// Where the menu item goes from the counts of now, through the tables the copies hold.
struct CopyStep
{
    enum Kind {
        NoOtherTable, // no copy holds a table other than the counts of now
        NowNotKept,   // the counts of now are in no copy, and are not those of a fresh run
        Older,        // the next older table
        NewestAgain,  // past the oldest table: the newest again
    };
    Kind kind;
    qsizetype copy = -1; // for Older and NewestAgain, the copy among those given that holds the table
};

// Returns where the menu item goes from now among the copies, read newest first: each distinct table
// at its newest copy, damaged copies passed over, the next older than the one that equals now, after
// the oldest the newest again, and from a table in no copy the newest. A fresh run's counts, all 0,
// need no copy.
CopyStep stepFrom(const QList<ReadCopy>& newestFirst, const CountTable& now);

// A copy of another table, as the loader read it.
struct EarlierCopy
{
    QString path;
    std::variant<CountTable, FileError> content; // the counts, or why they could not be had
    bool newestAgain = false;                    // whether the walk went past the oldest table
};

// The counts of now could not be put in a copy, so the menu item leaves them: error says why.
struct CountsNotKept
{
    FileError error;
};

// What the menu item's search answers: no other table, a copy to load or that failed, or the counts
// of now unkept.
using CopySearch = std::variant<std::monostate, EarlierCopy, CountsNotKept>;

// Keeps this run's copy: written off the UI thread, a moment after the counts change, with the
// program's durable writer, and on demand at the end. Nothing touches the folder before the
// first write, and nothing is written while the counts stay as last written. A folder that can't
// be made or written is left at that: the copy is missing, and nobody is told. The folders it
// makes and the copies are its owner's alone. A run keeps a copy of each table it held: each
// replacement of the whole table starts a new copy, which is written once it holds a table that
// neither the copy before it nor the copy the menu item last found holds.
class RecoveryCopy : public QObject
{
    Q_OBJECT

public:
    // Keeps the copy named ownName in folder, and the run's later copies beside it; an empty folder
    // keeps none.
    RecoveryCopy(QString folder, QString ownName, QObject* parent = nullptr);
    ~RecoveryCopy() override;

    // The longest a change waits for its write.
    static constexpr std::chrono::milliseconds writeDelay{1000};

    // Returns the path of the copy the run writes now.
    QString ownPath() const;

    // Notes that the counts changed: they are written within writeDelay, together with every
    // change until then.
    void noteChange();

    // To be called just before the whole table is replaced: the counts so far stay in the current
    // copy, written at once if they were not yet, and the table that replaces them goes to a new
    // copy, named as a copy started now.
    void startNewCopy();

    // Writes the counts now if they differ from the last written, and waits until deadline for that
    // write and any before it; returns whether they all ended by then.
    bool flush(QDeadlineTimer deadline);

    // Finds the table the menu item goes to from the counts of now, off the UI thread: the counts of
    // now are first written if they were not, then every copy is read as a load reads a state file
    // and stepFrom chooses. Then calls done once on this thread: with nothing when no copy holds
    // another table, with the newest damaged copy's failure when no copy reads but some are damaged,
    // with CountsNotKept when the counts of now are in no copy, or with a failure naming the folder
    // when the drive has not answered within timeout. Counts changed before the answer are written
    // and the search made again, within the same timeout.
    void findEarlierCopy(std::chrono::milliseconds timeout, std::function<void(const CopySearch&)> done);

signals:
    // Emitted once a write has ended, with what went wrong if it failed.
    void written(const std::optional<quilmet::FileError>& error);

private:
    // Writes now unless a write is running, after which it then writes.
    void writeNow();
    // Stops the timer and hands the counts to the thread unless they are as last handed.
    void postWrite();
    // Hands the counts to the thread, for the current copy, unless they are as last handed.
    void postCounts();
    // Writes the counts of now if they were not, then searches the folder, and tells done once, by
    // the deadline; timeout is the whole wait, which the reason of a deadline names.
    void postSearch(QDeadlineTimer deadline, std::chrono::milliseconds timeout,
                    std::function<void(const CopySearch&)> done);

    const QString m_folder;
    QString m_ownName;
    QTimer m_timer;
    SerialChain m_jobs;
    // The counts the current copy need not write: those of its last write handed to the thread, or
    // those the copy the menu item found holds; at first those of a run's start, zero, as a copy of
    // no counts would only hide the last run's; for a new copy, the counts of the copy before it.
    // Nothing after a failed write.
    std::optional<CountTable> m_lastCounts = CountTable{};
    // The table the menu item last found in a copy of the folder, which no new copy needs to hold.
    std::optional<CountTable> m_foundCounts;
    // Why the last write of the current copy failed, if it did.
    std::optional<FileError> m_lastError;
    int m_writesRunning = 0;
    bool m_changedWhileWriting = false;
    bool m_pruned = false; // whether the older copies have been removed since the current copy began
};

} // namespace quilmet
