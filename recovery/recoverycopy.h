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

// Returns the copies among names that fall outside the newest keptRecoveryCopies, in the order
// newestCopiesFirst gives at now, leaving own out.
QStringList copiesToRemove(const QStringList& names, const QString& own, const QDateTime& now);

// A copy of another run, as the loader read it.
struct EarlierCopy
{
    QString path;
    std::variant<CountTable, FileError> content; // the counts, or why they could not be had
};

// Keeps this run's copy: written off the UI thread, a moment after the counts change, with the
// program's durable writer, and on demand at the end. Nothing touches the folder before the
// first write, and nothing is written while the counts stay as last written. A folder that can't
// be made or written is left at that: the copy is missing, and nobody is told. The folders it
// makes and the copies are its owner's alone. A run keeps a copy of each table it held: each
// replacement of the whole table starts a new copy.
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
    // write, any before it and every other write of the program's still running (a save, an
    // export), so that the end cuts none; returns whether they all ended by then.
    bool flush(QDeadlineTimer deadline);

    // Looks for the newest copy other than the current one that reads as a load reads a state
    // file, off the UI thread, passing over damaged ones; then calls done once on this thread: with
    // nothing when there is no other copy, with the newest copy's failure when none reads, or with
    // a failure naming the folder when the drive has not answered within timeout.
    void findEarlierCopy(std::chrono::milliseconds timeout,
                         std::function<void(const std::optional<EarlierCopy>&)> done);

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

    const QString m_folder;
    QString m_ownName;
    QTimer m_timer;
    SerialChain m_jobs;
    // The counts of the last write of the current copy handed to the thread; at first those of a
    // run's start, zero, as a copy of no counts would only hide the last run's. Nothing after a
    // failed write, and for a new copy.
    std::optional<CountTable> m_lastCounts = CountTable{};
    int m_writesRunning = 0;
    bool m_changedWhileWriting = false;
    bool m_pruned = false; // whether the older copies have been removed since the current copy began
};

} // namespace quilmet
