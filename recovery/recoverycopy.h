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

// Returns the copies' names among names, newest first; other names are left out.
QStringList newestCopiesFirst(const QStringList& names);

// Returns the copies among names that fall outside the newest keptRecoveryCopies, leaving own out.
QStringList copiesToRemove(const QStringList& names, const QString& own);

// A copy of another run, as the loader read it.
struct EarlierCopy
{
    QString path;
    std::variant<CountTable, FileError> content; // the counts, or why they could not be had
};

// Keeps this run's copy: written off the UI thread, a moment after the counts change, with the
// program's durable writer, and on demand at the end. Nothing touches the folder before the
// first write, and nothing is written while the counts stay as last written. A folder that can't
// be made or written is left at that: the copy is missing, and nobody is told.
class RecoveryCopy : public QObject
{
    Q_OBJECT

public:
    // Keeps the copy named ownName in folder; an empty folder keeps none.
    RecoveryCopy(QString folder, QString ownName, QObject* parent = nullptr);
    ~RecoveryCopy() override;

    // The longest a change waits for its write.
    static constexpr std::chrono::milliseconds writeDelay{1000};

    QString ownPath() const;

    // Notes that the counts changed: they are written within writeDelay, together with every
    // change until then.
    void noteChange();

    // Writes the counts now if they differ from the last written, and waits for that write and
    // any before it until deadline; returns whether they all ended by then.
    bool flush(QDeadlineTimer deadline);

    // Looks for the newest copy of another run and reads it as a load reads a state file, off the
    // UI thread; then calls done once on this thread: with nothing when there is no copy, or with
    // a failure naming the folder when the drive has not answered within timeout.
    void findEarlierCopy(std::chrono::milliseconds timeout,
                         std::function<void(const std::optional<EarlierCopy>&)> done);

signals:
    // Emitted once a write has ended, with what went wrong if it failed.
    void written(const std::optional<quilmet::FileError>& error);

private:
    // Writes now unless a write is running, after which it then writes.
    void writeNow();
    // Hands the counts to the thread unless they are as last handed.
    void postWrite();

    const QString m_folder;
    const QString m_ownName;
    QTimer m_timer;
    SerialChain m_jobs;
    // The counts of the last write handed to the thread; at first none, as every run starts at zero
    // and a copy of no counts would only hide the last run's. Nothing after a failed write.
    std::optional<CountTable> m_lastCounts = CountTable{};
    int m_writesRunning = 0;
    bool m_changedWhileWriting = false;
    bool m_pruned = false; // whether the older copies have been removed in this run
};

} // namespace quilmet
