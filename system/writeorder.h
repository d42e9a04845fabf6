// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the writes of one file, in this run and across runs: a write that another one
// overtook never changes the file afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <QDeadlineTimer>

namespace quilmet {

// How long a write waits for another write of the same file that is still changing it, as one
// that a drive holds: past it the write is refused, well within the deadline its caller waits.
inline constexpr std::chrono::milliseconds earlierWriteWait{2000};

// How a file stands, as each system tells it: which file it is, by what it is (its volume and its
// number there, not the path that named it), and the marks that each change of it leaves. A file
// that is not there is a state of its own.
struct FileState
{
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t changed = 0; // when the file or its status last changed, in nanoseconds
    std::int64_t size = 0;
    bool operator==(const FileState&) const = default;
};

// One write of a file, from its start to its end. Every writer of every run changes a file only
// while it holds the file's lock (each system's writer takes it), and only if the file is still as
// the write found it at its start: a file that another write changed meanwhile is left to that
// write, so that a write that a drive held and let go late never lands over a newer one, whichever
// path named the file and whichever run made the newer one. Within a run the order of starts
// counts too: a change that an earlier write of this run made while this one waited for the lock
// is one this write goes on from, as it would have had it come a moment later.
class WriteTurn
{
public:
    // Starts a write of the file that stands as begunFrom, later than every write of this run
    // started before.
    explicit WriteTurn(const FileState& begunFrom);
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    // Returns whether the file, standing as now (read while the lock is held), may be changed by
    // this write: it stands as the write began from, or as an earlier write of this run left it.
    bool mayChange(const FileState& now);
    // Notes how this write left the file, read while the lock is still held.
    void changed(const FileState& now);

private:
    std::uint64_t m_ticket;
    FileState m_begunFrom;
};

// Waits until every write started so far has ended, or until the deadline; returns whether they all
// ended, so that the program's end cuts none that ends within it.
bool waitForWrites(QDeadlineTimer deadline);

} // namespace quilmet
