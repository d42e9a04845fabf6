// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV export: a heading line and one line of nine counts for each category.
#include "countfiles/cataloguetext.h"
#include "countfiles/codepage.h"
#include "countfiles/countfiles.h"

#include <QStringList>

namespace quilmet {

std::optional<QByteArray> csvExportBytes(const CountTable& counts)
{
    // The corner field is empty; then come the nine character headings.
    QStringList heading{QString()};
    for (const Character& character : CharacterTable)
        heading.append(fromCatalogue(character.headerLabel));
    QStringList lines{heading.join(u',')};
    for (CategoryIndex k = 0; k < categoryCount; ++k) {
        QStringList fields{fromCatalogue(CategoryTable[k].exportName)};
        for (CharacterIndex c = 0; c < characterCount; ++c)
            fields.append(countString(counts[cellIndex(c, k)]));
        lines.append(fields.join(u','));
    }
    return encodeLines(lines);
}

} // namespace quilmet
