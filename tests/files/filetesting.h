// What the tests of the count files share: the three written files and a tally to compare with.
#pragma once

#include "files/countfiles.h"

#include <array>
#include <QMetaType>

Q_DECLARE_METATYPE(quilmet::CountTable)

namespace quilmet::testing {

// One file the program writes: its operation and the pure function that gives its bytes.
struct WrittenFile
{
    const char* name;
    std::optional<FileError> (*write)(const QString& path);
    std::optional<QByteArray> (*bytes)(const CountTable& counts);
};

inline constexpr std::array<WrittenFile, 3> writtenFiles{{
    {"state file", writeStateFile, stateFileBytes},
    {"CSV export", writeCsvExport, csvExportBytes},
    {"HTML export", writeHtmlExport, htmlExportBytes},
}};

// Returns a table whose cells all differ, the extremes among them, so that a value in the wrong
// cell or a clipped one shows.
inline CountTable distinctCounts()
{
    CountTable counts{};
    for (int i = 0; i < cellCount; ++i)
        counts[i] = static_cast<std::int16_t>(i * 211 - 16000);
    counts.front() = -32768;
    counts.back() = 32767;
    return counts;
}

// The category a test makes current, to see that file operations leave it.
inline constexpr CategoryIndex testCategory = 5;

// Puts the program's tally into a known state: the given counts, category 5 current.
inline void setTally(const CountTable& counts)
{
    Module1::tally().replaceCounts(counts);
    Module1::tally().selectCategory(testCategory, [](auto, auto) {});
}

} // namespace quilmet::testing
