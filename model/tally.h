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

class Tally
{
public:
    // Sets every count to 0; the current category stays.
    void clearCounts();

    // Hands the category's display name and its nine counts to show, and only then makes the
    // category current. Returns false, calling nothing, for an index outside 0 to 16.
    template <typename Show> bool selectCategory(CategoryIndex k, Show&& show)
    {
        if (k >= categoryCount)
            return false;
        show(CategoryTable[k].displayName, categoryCounts(k));
        m_currentCategory = k;
        return true;
    }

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
