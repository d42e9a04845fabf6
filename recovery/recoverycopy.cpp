// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery copy: named, listed, pruned, written and read off the UI thread.
#include "recovery/recoverycopy.h"

#include "system/boundedread.h"
#include "system/savefile.h"
#include "system/writeorder.h"

#include <algorithm>
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// The start's part of a name: "20261220-120000-123", as wide in every name.
constexpr qsizetype startLength = 19;

// Returns whether copy a was started after copy b; two of one millisecond go by pid.
bool isNewer(const QString& a, const QString& b)
{
    const int byStart = QStringView(a).left(startLength).compare(QStringView(b).left(startLength));
    if (byStart != 0)
        return byStart > 0;
    const auto pid = [](const QString& name) {
        return QStringView(name).sliced(startLength + 1).chopped(4).toULongLong();
    };
    return pid(a) > pid(b);
}

QString inFolder(const QString& folder, const QString& name)
{
    return folder + QDir::separator() + name;
}

// Returns the copies' names in a folder; an empty list when it can't be listed.
QStringList listCopies(const QString& folder)
{
    return newestCopiesFirst(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort));
}

// Reads a copy as a load reads a state file: the bounded read, then every check of the parser.
std::variant<CountTable, FileError> readCopy(const QString& path)
{
    const std::variant<QByteArray, FileError> read = readFileStart(nativeName(path), stateFileReadSize);
    if (const auto* error = std::get_if<FileError>(&read))
        return *error;
    std::variant<CountTable, FileError> parsed = parseStateFile(std::get<QByteArray>(read));
    if (auto* error = std::get_if<FileError>(&parsed))
        error->path = path;
    return parsed;
}

} // namespace

QString recoveryFolder()
{
#ifdef Q_OS_WIN
    const QString localAppData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (localAppData.isEmpty())
        return QString();
    return QDir::toNativeSeparators(localAppData + u"/Quilmet"_s);
#else
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is to be ignored, as if unset.
    const QString base = QDir::isAbsolutePath(stateHome) ? stateHome : QDir::homePath() + u"/.local/state"_s;
    return base + u"/quilmet"_s;
#endif
}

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

QStringList newestCopiesFirst(const QStringList& names)
{
    QStringList copies;
    for (const QString& name : names) {
        if (isRecoveryCopyName(name))
            copies.append(name);
    }
    std::sort(copies.begin(), copies.end(), isNewer);
    return copies;
}

QStringList copiesToRemove(const QStringList& names, const QString& own)
{
    QStringList old = newestCopiesFirst(names).mid(keptRecoveryCopies);
    old.removeAll(own);
    return old;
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
    if (m_folder.isEmpty())
        return;
    // The counts as they stand now, on this thread, which alone changes them; their bytes are built
    // only when they differ from the last written.
    const CountTable& counts = Module1::tally().counts();
    if (counts == m_lastCounts)
        return;
    const std::optional<QByteArray> bytes = stateFileBytes(counts);
    if (!bytes)
        return;
    m_lastCounts = counts;
    ++m_writesRunning;
    auto error = std::make_shared<std::optional<FileError>>();
    const bool prune = !m_pruned;
    m_jobs.post(
        [folder = m_folder, own = m_ownName, bytes = *bytes, prune, error] {
            const QString path = inFolder(folder, own);
            *error = saveFile(nativeName(path), bytes);
            // The folder is made when the first write finds it missing, so that later writes ask
            // the system nothing more than the writer does.
            if (*error && !QFileInfo::exists(folder) && QDir().mkpath(folder))
                *error = saveFile(nativeName(path), bytes);
            if (*error || !prune)
                return;
            for (const QString& old : copiesToRemove(QDir(folder).entryList(QDir::Files | QDir::Hidden), own))
                QFile::remove(inFolder(folder, old));
        },
        [this, error, prune] {
            --m_writesRunning;
            if (*error) {
                // Written again at the next change or at the end, not before.
                m_lastCounts.reset();
            } else if (prune) {
                m_pruned = true;
            }
            emit written(*error);
            if (m_changedWhileWriting && m_writesRunning == 0)
                postWrite();
        });
}

bool RecoveryCopy::flush(QDeadlineTimer deadline)
{
    postWrite();
    const bool written = m_jobs.waitForIdle(deadline);
    return waitForWrites(deadline) && written;
}

void RecoveryCopy::findEarlierCopy(std::chrono::milliseconds timeout,
                                   std::function<void(const std::optional<EarlierCopy>&)> done)
{
    if (m_folder.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // Whichever comes first, the answer or the deadline, is given; the other is dropped.
    auto answered = std::make_shared<bool>(false);
    auto finish = [answered, done = std::move(done)](const std::optional<EarlierCopy>& copy) {
        if (!std::exchange(*answered, true))
            done(copy);
    };
    auto found = std::make_shared<std::optional<EarlierCopy>>();
    m_jobs.post(
        [folder = m_folder, own = m_ownName, found] {
            QStringList names = listCopies(folder);
            names.removeAll(own);
            if (names.isEmpty())
                return;
            const QString path = inFolder(folder, names.front());
            *found = EarlierCopy{path, readCopy(path)};
        },
        [finish, found] { finish(*found); });
    QTimer::singleShot(timeout, this, [finish, folder = m_folder, timeout] {
        const QString reason = folderNotAnswering.toString().arg(
            std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
        finish(EarlierCopy{folder, FileError{folder, reason}});
    });
}

} // namespace quilmet
