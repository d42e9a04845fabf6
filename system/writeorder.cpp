// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the writes of one file, kept in one table for every writer thread of the process.
#include "system/writeorder.h"

#include "system/fileerror.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace quilmet {

namespace {

// What the writes of one file share while any of them runs.
struct FileWrites
{
    std::uint64_t newest = 0; // the ticket of the write started last
    bool held = false;        // whether a write is in a step that changes the file
    int running = 0;
};

struct Writes
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<NativeName, FileWrites> files; // the files with a write running
    std::uint64_t nextTicket = 0;
    int running = 0;
};

Writes& writes()
{
    static Writes table;
    return table;
}

} // namespace

WriteTurn::WriteTurn(const NativeName& path) : m_path(path)
{
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    FileWrites& file = all.files[m_path];
    m_ticket = ++all.nextTicket;
    file.newest = m_ticket;
    ++file.running;
    ++all.running;
    // An earlier write waiting for the file gives up now.
    all.changed.notify_all();
}

WriteTurn::~WriteTurn()
{
    letGo();
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    const auto file = all.files.find(m_path);
    if (--file->second.running == 0)
        all.files.erase(file);
    --all.running;
    all.changed.notify_all();
}

std::optional<QString> WriteTurn::superseded() const
{
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    if (all.files.at(m_path).newest != m_ticket)
        return FileFault::laterWriteStarted.toString();
    return std::nullopt;
}

std::optional<QString> WriteTurn::holdFile()
{
    if (m_holds)
        return superseded();
    Writes& all = writes();
    std::unique_lock lock(all.mutex);
    FileWrites& file = all.files.at(m_path);
    const bool free =
        all.changed.wait_for(lock, earlierWriteWait, [&] { return !file.held || file.newest != m_ticket; });
    if (file.newest != m_ticket)
        return FileFault::laterWriteStarted.toString();
    if (!free)
        return FileFault::earlierWriteRunning.toString();
    file.held = true;
    m_holds = true;
    return std::nullopt;
}

void WriteTurn::letGo()
{
    if (!m_holds)
        return;
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    all.files.at(m_path).held = false;
    m_holds = false;
    all.changed.notify_all();
}

bool waitForWrites(QDeadlineTimer deadline)
{
    Writes& all = writes();
    std::unique_lock lock(all.mutex);
    const auto ended = [&] { return all.running == 0; };
    if (deadline.isForever()) {
        all.changed.wait(lock, ended);
        return true;
    }
    return all.changed.wait_for(lock, deadline.remainingTimeAsDuration(), ended);
}

} // namespace quilmet
