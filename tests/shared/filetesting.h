// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the count files share: the three written files and a tally to compare with.
#pragma once

#include "countfiles/countfiles.h"
#include "testfiles.h"

#include <array>
#include <QMetaType>

Q_DECLARE_METATYPE(quilmet::CountTable)

namespace quilmet::testing {

// One file the program writes: its operation and the pure function that gives its bytes.
struct WrittenFile
{
    const char* name;
    std::optional<FileError> (*write)(const NativeName& path);
    std::optional<QByteArray> (*bytes)(const CountTable& counts);
};

inline constexpr std::array<WrittenFile, 3> writtenFiles{{
    {"state file", writeStateFile, stateFileBytes},
    {"CSV export", writeCsvExport, csvExportBytes},
    {"HTML export", writeHtmlExport, htmlExportBytes},
}};

// The category a test makes current, to see that file operations leave it.
inline constexpr CategoryIndex testCategory = 5;

// Puts the program's tally into a known state: the given counts, category 5 current.
inline void setTally(const CountTable& counts)
{
    Module1::tally().replaceCounts(counts);
    Module1::tally().selectCategory(testCategory);
}

} // namespace quilmet::testing
