// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the writes of one file: a write the caller gave up on never lands over a later one.
#pragma once

#include "system/nativename.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <QDeadlineTimer>
#include <QString>

namespace quilmet {

// How long a write waits for an earlier write of the same file that is still changing it, as one
// that a drive holds: past it the write is refused, well within the deadline its caller waits.
inline constexpr std::chrono::milliseconds earlierWriteWait{2000};

// One write of a file, from its start to its end, in the order of the writes of that file. Once a
// later write of the file has started, this one gives up before its next step, so that a write
// that a drive held and let go late never lands over a newer one. The steps that change the file
// itself (its replacement, bytes over it) are taken by one write at a time: a write waits for an
// earlier one still in such a step, which a drive may hold in the kernel where nothing stops it.
class WriteTurn
{
public:
    // Starts a write of the file at path, later than every write of it started before.
    explicit WriteTurn(const NativeName& path);
    // Ends the write, letting the file go if this write holds it.
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    // Returns why this write must not go on, if a later write of the file has started.
    std::optional<QString> superseded() const;

    // Takes the file for the steps that change it, once no earlier write still changes it, within
    // earlierWriteWait; returns why this write must not change it, if it must not. The file is
    // held until letGo or the end of the write.
    std::optional<QString> holdFile();
    void letGo();

private:
    NativeName m_path;
    std::uint64_t m_ticket;
    bool m_holds = false;
};

// Waits until every write started so far has ended, or until the deadline; returns whether they all
// ended, so that the program's end cuts none that ends within it.
bool waitForWrites(QDeadlineTimer deadline);

} // namespace quilmet
