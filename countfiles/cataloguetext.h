// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's texts and the counts as Qt strings, for the files and the windows.
#pragma once

#include "model/tally.h"

#include <QString>
#include <string_view>

namespace quilmet {

// Returns a text of the catalogue, which holds UTF-8.
inline QString fromCatalogue(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Returns countText of a count.
inline QString countString(int count)
{
    return QString::fromStdString(countText(count));
}

} // namespace quilmet
