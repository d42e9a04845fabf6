// SPDX-License-Identifier: GPL-3.0-or-later
// The count table and its operations.
#include "model/tally.h"

#include <charconv>
#include <limits>

namespace quilmet {

// Holds the counts in one flat table and changes them through the current category: selecting a
// category decides which block of nine cells later adjustments reach. A refused index or result
// leaves the state untouched.
std::string countText(int n)
{
    char buffer[16];
    // Writes no terminating null, so the string's length comes from result.ptr; "-2147483648"
    // takes 11 of the 16 bytes.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), n);
    return std::string(buffer, result.ptr);
}

void Tally::clearCounts()
{
    m_counts.fill(0);
}

std::optional<SelectedCategory> Tally::selectCategory(CategoryIndex k)
{
    if (k >= categoryCount)
        return std::nullopt;
    SelectedCategory selected{CategoryTable[k].displayName, categoryCounts(k)};
    m_currentCategory = k;
    return selected;
}

std::optional<std::int16_t> Tally::adjustCount(CharacterIndex c, int delta)
{
    if (c >= characterCount)
        return std::nullopt;
    // A reference, so the store below changes the table itself: character 2 in category 3 is cell
    // 2 + 9 * 3 = 29.
    std::int16_t& cell = m_counts[cellIndex(c, m_currentCategory)];
    const int sum = int{cell} + delta;
    // Tested before the store, so a cell never holds a wrapped value.
    if (sum < std::numeric_limits<std::int16_t>::min() || sum > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    cell = static_cast<std::int16_t>(sum);
    return cell;
}

CategoryCounts Tally::categoryCounts(CategoryIndex k) const
{
    // k is not checked here; the caller must keep it below categoryCount.
    CategoryCounts counts{};
    for (int c = 0; c < characterCount; ++c)
        counts[c] = count(static_cast<CharacterIndex>(c), k);
    return counts;
}

Tally& Module1::tally()
{
    // Built on the first call; later calls return the same object.
    static Tally programTally;
    return programTally;
}

} // namespace quilmet
