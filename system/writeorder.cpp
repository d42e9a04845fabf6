// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the writes of one file, as this run keeps it: which writes run, in the order of
// their starts, and how each left the file it changed.
#include "system/writeorder.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace quilmet {

namespace {

struct Writes
{
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t nextTicket = 0;
    int running = 0;
    // How the writes that run or ran while another ran left their files, by ticket; no write
    // started once all have ended needs them.
    std::vector<std::pair<std::uint64_t, FileState>> changes;
};

// Never destroyed: a write that a drive holds may end after the program's statics are gone.
Writes& writes()
{
    static Writes* const table = new Writes;
    return *table;
}

} // namespace

WriteTurn::WriteTurn(const FileState& begunFrom) : m_begunFrom(begunFrom)
{
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    m_ticket = ++all.nextTicket;
    ++all.running;
}

WriteTurn::~WriteTurn()
{
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    if (--all.running == 0) {
        all.changes.clear();
        all.ended.notify_all();
    }
}

bool WriteTurn::mayChange(const FileState& now)
{
    if (now == m_begunFrom)
        return true;
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    for (const auto& [ticket, left] : all.changes) {
        if (ticket < m_ticket && left == now) {
            m_begunFrom = now;
            return true;
        }
    }
    return false;
}

void WriteTurn::changed(const FileState& now)
{
    Writes& all = writes();
    const std::lock_guard lock(all.mutex);
    all.changes.emplace_back(m_ticket, now);
}

bool waitForWrites(QDeadlineTimer deadline)
{
    Writes& all = writes();
    std::unique_lock lock(all.mutex);
    const auto ended = [&] { return all.running == 0; };
    if (deadline.isForever()) {
        all.ended.wait(lock, ended);
        return true;
    }
    return all.ended.wait_for(lock, deadline.remainingTimeAsDuration(), ended);
}

} // namespace quilmet
