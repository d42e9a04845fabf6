// SPDX-License-Identifier: GPL-3.0-or-later
// The tables that the killed-save test has saved one after another, one for each generation.
#pragma once

#include "model/tally.h"

namespace quilmet::testing {

// Returns the table of a generation, which its first two cells name. Values of six characters
// stand on a number of lines that grows with the generation, so that the files of two
// generations in a row differ in length as well as in content.
inline CountTable generationCounts(int generation)
{
    CountTable counts{};
    counts[0] = static_cast<std::int16_t>(generation % 30000);
    counts[1] = static_cast<std::int16_t>(generation / 30000);
    const int longLines = generation % (cellCount - 2);
    for (int i = 2; i < cellCount; ++i) {
        const int value = i - 2 < longLines ? -(10000 + (generation + i) % 20000) : (generation + i) % 10;
        counts[i] = static_cast<std::int16_t>(value);
    }
    return counts;
}

// Returns the generation that a table of generationCounts names.
inline int generationOf(const CountTable& counts)
{
    return counts[1] * 30000 + counts[0];
}

} // namespace quilmet::testing
