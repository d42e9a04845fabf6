// SPDX-License-Identifier: GPL-3.0-or-later
// The count table, the current category and the operations on them.
#pragma once

#include "model/catalogue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilmet {

// One signed 16-bit count per (character, category), cell (c, k) at cellIndex(c, k).
using CountTable = std::array<std::int16_t, cellCount>;
using CategoryCounts = std::array<std::int16_t, characterCount>;

// Returns a count as plain decimal text: "0", "-1", "32767".
std::string countText(int n);

// What selecting a category shows: its display name and the counts of characters 0 to 8.
struct SelectedCategory
{
    std::string_view name;
    CategoryCounts counts;
};

class Tally
{
public:
    // Sets every count to 0; the current category stays.
    void clearCounts();

    // Returns the category's display name and its nine counts, taken before the category becomes
    // current, and makes it current. Returns nothing, and changes nothing, for an index outside 0 to 16.
    std::optional<SelectedCategory> selectCategory(CategoryIndex k);

    // Changes the count of character c in the current category by delta and returns the new
    // value. Returns nothing, and changes nothing, when the index is out of range or the result
    // would leave the 16-bit range.
    std::optional<std::int16_t> adjustCount(CharacterIndex c, int delta);

    CategoryIndex currentCategory() const { return m_currentCategory; }
    std::int16_t count(CharacterIndex c, CategoryIndex k) const { return m_counts[cellIndex(c, k)]; }
    CategoryCounts categoryCounts(CategoryIndex k) const;
    const CountTable& counts() const { return m_counts; }

    // Replaces all 153 counts at once, as a load does; the current category stays.
    void replaceCounts(const CountTable& counts) { m_counts = counts; }

private:
    CountTable m_counts{};
    CategoryIndex m_currentCategory = 0;
};

namespace Module1 {
// Returns the program's one tally, which every window and file operation works on.
Tally& tally();
} // namespace Module1

} // namespace quilmet
