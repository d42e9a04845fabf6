// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery copy: named, listed, pruned, written and read off the UI thread.
#include "recovery/recoverycopy.h"

#include "recovery/statefolder.h"
#include "system/savefile.h"

#include <algorithm>
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// The start's part of a name: "20261220-120000-123", as wide in every name.
constexpr qsizetype startLength = 19;

QStringView startOf(const QString& name)
{
    return QStringView(name).left(startLength);
}

qint64 pidOf(const QString& name)
{
    return QStringView(name).sliced(startLength + 1).chopped(4).toLongLong();
}

// Returns whether copy a was started after copy b; two of one millisecond go by pid.
bool isNewer(const QString& a, const QString& b)
{
    const int byStart = startOf(a).compare(startOf(b));
    if (byStart != 0)
        return byStart > 0;
    return pidOf(a) > pidOf(b);
}

QString inFolder(const QString& folder, const QString& name)
{
    return folder + QDir::separator() + name;
}

// Returns the names of the files in a folder; an empty list when it can't be listed.
QStringList folderFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
}

// Returns the counts of a copy, if it reads as a load reads a state file.
std::optional<CountTable> countsOf(const QString& folder, const QString& name)
{
    auto content = loadStateFile(nativeName(inFolder(folder, name)));
    if (auto* counts = std::get_if<CountTable>(&content))
        return *counts;
    return std::nullopt;
}

// Makes a folder and each missing one above it for the owner alone, as the state folders are to
// be made, so that nobody else may list or read the counts kept there; a folder that exists keeps
// its mode. Returns whether the folder is there.
bool makePrivateFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists())
        return info.isDir();
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makePrivateFolder(parent))
        return false;
    // Another run may make it meanwhile.
    return makeOwnersFolder(folder) || QFileInfo(folder).isDir();
}

// Returns the name of a new copy of the run whose copy is current, started now.
QString nextRecoveryCopyName(const QString& current, const QDateTime& now)
{
    // Two replacements within a millisecond still make two copies.
    QDateTime start = now;
    QString name = recoveryCopyName(start, pidOf(current));
    while (name == current) {
        start = start.addMSecs(1);
        name = recoveryCopyName(start, pidOf(current));
    }
    return name;
}

} // namespace

QString recoveryCopyName(const QDateTime& start, qint64 pid)
{
    return u"%1-%2.txt"_s.arg(start.toUTC().toString(u"yyyyMMdd-HHmmss-zzz"_s), QString::number(pid));
}

bool isRecoveryCopyName(QStringView name)
{
    // "yyyyMMdd-HHmmss-zzz-", then the pid's 1 to 10 digits and ".txt"; checked by hand, as a
    // pattern would need its matcher's stack on the copy's thread.
    constexpr QStringView start = u"00000000-000000-000-";
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (name.size() < start.size() + 1 + 4 || name.size() > start.size() + 10 + 4 || !name.endsWith(u".txt"))
        return false;
    for (qsizetype i = 0; i < start.size(); ++i) {
        if (start[i] == u'-' ? name[i] != u'-' : !isDigit(name[i]))
            return false;
    }
    const QStringView pid = name.sliced(start.size()).chopped(4);
    return std::all_of(pid.begin(), pid.end(), isDigit);
}

QStringList newestCopiesFirst(const QStringList& names, const QDateTime& now)
{
    QStringList copies;
    for (const QString& name : names) {
        if (isRecoveryCopyName(name))
            copies.append(name);
    }
    // A copy started after now was named by a clock once set ahead. Taken as the newest, it would
    // be loaded in place of the last real run's for as long as its time has not come, and ten of
    // them would have every run remove the copy of the run before; taken as older than every
    // other, it is loaded only when there is nothing else, and is the first to go.
    const QString nowName = recoveryCopyName(now, 0);
    const auto isFromTheFuture = [nowStart = startOf(nowName)](const QString& name) {
        return startOf(name) > nowStart;
    };
    std::sort(copies.begin(), copies.end(), [&](const QString& a, const QString& b) {
        const bool aFuture = isFromTheFuture(a);
        if (aFuture != isFromTheFuture(b))
            return !aFuture;
        return isNewer(a, b);
    });
    return copies;
}

QStringList copiesToRemove(const QStringList& newestFirst, const QString& own,
                           const std::function<std::optional<CountTable>(const QString& name)>& read)
{
    QStringList old;
    QList<CountTable> tables;
    int kept = 0;
    for (const QString& name : newestFirst) {
        if (kept >= keptRecoveryCopies && name != own) {
            old.append(name);
            continue;
        }
        // A damaged copy holds no table that another could; it is kept as a copy like any other.
        const std::optional<CountTable> counts = read(name);
        const bool repeated = counts && tables.contains(*counts);
        if (repeated && name != own) {
            old.append(name);
            continue;
        }
        if (counts && !repeated)
            tables.append(*counts);
        ++kept;
    }
    return old;
}

CopyStep stepFrom(const QList<ReadCopy>& newestFirst, const CountTable& now)
{
    // The distinct tables, newest first, each at its newest copy.
    QList<qsizetype> distinct;
    qsizetype current = -1;
    for (qsizetype i = 0; i < newestFirst.size(); ++i) {
        const std::optional<CountTable>& counts = newestFirst[i].counts;
        if (!counts || std::any_of(distinct.begin(), distinct.end(),
                                   [&](qsizetype d) { return newestFirst[d].counts == counts; }))
            continue;
        if (*counts == now)
            current = distinct.size();
        distinct.append(i);
    }
    if (current < 0 && now != CountTable{})
        return {CopyStep::NowNotKept};
    const qsizetype next = current + 1;
    if (next < distinct.size())
        return {CopyStep::Older, distinct[next]};
    // Past the oldest the walk starts again at the newest, so that every table stays within reach.
    if (distinct.isEmpty() || current == 0)
        return {CopyStep::NoOtherTable};
    return {CopyStep::NewestAgain, distinct.front()};
}

RecoveryCopy::RecoveryCopy(QString folder, QString ownName, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_ownName(std::move(ownName))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(writeDelay);
    connect(&m_timer, &QTimer::timeout, this, &RecoveryCopy::writeNow);
}

RecoveryCopy::~RecoveryCopy() = default;

QString RecoveryCopy::ownPath() const
{
    return inFolder(m_folder, m_ownName);
}

void RecoveryCopy::noteChange()
{
    // Not restarted by later changes: a steady stream of presses is still written every second.
    if (!m_timer.isActive())
        m_timer.start();
}

void RecoveryCopy::writeNow()
{
    if (m_writesRunning > 0) {
        m_changedWhileWriting = true;
        return;
    }
    postWrite();
}

void RecoveryCopy::postWrite()
{
    m_timer.stop();
    m_changedWhileWriting = false;
    postCounts();
}

void RecoveryCopy::startNewCopy()
{
    // The counts before the replacement stay in the copy so far, their last change included: that
    // write goes to the thread now, behind any still running.
    postCounts();
    m_ownName = nextRecoveryCopyName(m_ownName, QDateTime::currentDateTimeUtc());
    // The new copy is written once its counts differ from those of the copy before it; should that
    // copy's write fail, they are written to the new one.
    m_lastCounts = Module1::tally().counts();
    m_lastError.reset();
    m_pruned = false;
}

void RecoveryCopy::postCounts()
{
    if (m_folder.isEmpty())
        return;
    // The counts as they stand now, on this thread, which alone changes them; their bytes are built
    // only when they differ from the last written and from a table the folder is known to hold.
    const CountTable& counts = Module1::tally().counts();
    if (counts == m_foundCounts)
        m_lastCounts = counts; // held by the copy found, as if written here
    if (counts == m_lastCounts)
        return;
    const std::optional<QByteArray> bytes = stateFileBytes(counts);
    if (!bytes)
        return;
    m_lastCounts = counts;
    ++m_writesRunning;
    const bool prune = !m_pruned;
    // What went wrong, told by the thread once the write has ended.
    auto outcome = std::make_shared<std::optional<FileError>>();
    callOffThread<bool>(
        this,
        [folder = m_folder, own = m_ownName, bytes = *bytes, prune, outcome](const CallLink&) {
            const NativeName path = nativeName(inFolder(folder, own));
            std::optional<FileError>& error = *outcome;
            error = saveFile(path, bytes, NewFileAccess::OwnerOnly);
            // The folder is made when the first write finds it missing, so that later writes ask
            // the system nothing more than the writer does.
            if (error && !QFileInfo::exists(folder) && makePrivateFolder(folder))
                error = saveFile(path, bytes, NewFileAccess::OwnerOnly);
            if (error || !prune)
                return true;
            const QStringList newestFirst =
                newestCopiesFirst(folderFiles(folder), QDateTime::currentDateTimeUtc());
            for (const QString& old : copiesToRemove(
                     newestFirst, own, [&](const QString& name) { return countsOf(folder, name); }))
                QFile::remove(inFolder(folder, old));
            return true;
        },
        noDeadline,
        [this, prune, own = m_ownName, counts, outcome](std::optional<bool>) {
            const std::optional<FileError> error = *outcome;
            --m_writesRunning;
            if (own == m_ownName) {
                // Written again at the next change or at the end, not before.
                if (error)
                    m_lastCounts.reset();
                else if (prune)
                    m_pruned = true;
                m_lastError = error;
            } else if (error && m_lastCounts == counts) {
                // The copy before the current one lost the counts that the current one took as kept.
                m_lastCounts.reset();
            }
            emit written(error);
            if (m_changedWhileWriting && m_writesRunning == 0)
                postWrite();
        },
        &m_jobs);
}

bool RecoveryCopy::flush(QDeadlineTimer deadline)
{
    postWrite();
    return m_jobs.waitForIdle(deadline);
}

void RecoveryCopy::findEarlierCopy(std::chrono::milliseconds timeout,
                                   std::function<void(const CopySearch&)> done)
{
    if (m_folder.isEmpty()) {
        done(std::monostate());
        return;
    }
    postSearch(QDeadlineTimer(timeout), timeout, std::move(done));
}

void RecoveryCopy::postSearch(QDeadlineTimer deadline, std::chrono::milliseconds timeout,
                              std::function<void(const CopySearch&)> done)
{
    // The counts of now go to the copy first, so that the search finds them there once they are kept.
    postWrite();
    const CountTable now = Module1::tally().counts();
    callOffThread<CopySearch>(
        this,
        [folder = m_folder, now](const CallLink&) -> CopySearch {
            QList<ReadCopy> copies;
            std::optional<EarlierCopy> damaged; // the newest copy that doesn't read, to say why
            for (const QString& name :
                 newestCopiesFirst(folderFiles(folder), QDateTime::currentDateTimeUtc())) {
                const QString path = inFolder(folder, name);
                EarlierCopy copy{path, loadStateFile(nativeName(path))};
                if (const auto* counts = std::get_if<CountTable>(&copy.content))
                    copies.append({name, *counts});
                else if (!damaged)
                    damaged = std::move(copy);
            }
            const CopyStep step = stepFrom(copies, now);
            switch (step.kind) {
            case CopyStep::NoOtherTable:
                if (damaged)
                    return std::move(*damaged);
                return std::monostate();
            case CopyStep::NowNotKept:
                return CountsNotKept{};
            case CopyStep::Older:
            case CopyStep::NewestAgain:
                break;
            }
            return EarlierCopy{inFolder(folder, copies[step.copy].name), *copies[step.copy].counts,
                               step.kind == CopyStep::NewestAgain};
        },
        std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)),
        [this, deadline, timeout, now, done = std::move(done)](std::optional<CopySearch> found) {
            if (!found) {
                const QString reason = folderNotAnswering.toString().arg(
                    std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
                done(EarlierCopy{m_folder, FileError{m_folder, reason}});
                return;
            }
            // A press while the folder was read: the search is made again for the counts of now.
            if (Module1::tally().counts() != now) {
                postSearch(deadline, timeout, done);
                return;
            }
            if (auto* notKept = std::get_if<CountsNotKept>(&*found))
                notKept->error = m_lastError.value_or(FileError{ownPath(), copyMissing.toString()});
            else if (const auto* copy = std::get_if<EarlierCopy>(&*found);
                     copy && std::holds_alternative<CountTable>(copy->content))
                m_foundCounts = std::get<CountTable>(copy->content);
            done(*found);
        },
        &m_jobs);
}

} // namespace quilmet
