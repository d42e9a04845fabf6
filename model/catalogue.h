// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed catalogue of the card series: its 17 categories and 9 characters.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quilmet {

using CategoryIndex = std::uint8_t;
using CharacterIndex = std::uint8_t;

inline constexpr int categoryCount = 17;
inline constexpr int characterCount = 9;
inline constexpr int cellCount = categoryCount * characterCount;

// Texts are UTF-8.
struct Category
{
    std::string_view displayName; // caption of the category's button and of the category label
    std::string_view exportName;  // row heading in the CSV and HTML exports
};

struct Character
{
    std::string_view buttonCaption; // caption of the character's button
    std::string_view headerLabel;   // column heading in the CSV and HTML exports
};

// The "～" of rows 11 to 14 is U+FF5E FULLWIDTH TILDE, not the ASCII tilde.
inline constexpr std::array<Category, categoryCount> CategoryTable{{
    {"special", "special"},
    {"sweet", "sweet"},
    {"character", "character"},
    {"silky", "silky"},
    {"memoir", "memoir"},
    {"graphic", "graphic"},
    {"pastel", "pastel"},
    {"leaf", "leaf"},
    {"expression", "expression"},
    {"extra", "extra"},
    {"multi", "multi"},
    {"ripple1", "ripple1\uFF5E9"},
    {"ripple2", "ripple10\uFF5E18"},
    {"animation1", "animation1\uFF5E9"},
    {"animation2", "animation10\uFF5E18"},
    {"list", "list"},
    {"lucky", "lucky"},
}};

// The parentheses are U+FF08 and U+FF09.
inline constexpr std::array<Character, characterCount> CharacterTable{{
    {"1", "1\uFF08\u3042\uFF09"},
    {"2", "2\uFF08\u5FD7\uFF09"},
    {"3", "3\uFF08\u8475\uFF09"},
    {"4", "4\uFF08\u30DE\uFF09"},
    {"5", "5\uFF08\u30EC\uFF09"},
    {"6", "6\uFF08\u7434\uFF09"},
    {"7", "7\uFF08\u82B9\uFF09"},
    {"8", "8\uFF08\u7DBE\uFF09"},
    {"9", "9\uFF08\u667A\uFF09"},
}};

// Returns the position of cell (c, k) in the count table: categories are blocks of nine characters.
constexpr int cellIndex(CharacterIndex c, CategoryIndex k)
{
    return c + characterCount * k;
}

} // namespace quilmet
