// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML export: one page holding a bordered table of the counts.
#include "countfiles/cataloguetext.h"
#include "countfiles/codepage.h"
#include "countfiles/countfiles.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace quilmet {

std::optional<QByteArray> htmlExportBytes(const CountTable& counts)
{
    // The title is a card list of the series. The heading row stays open: HTML lets the browser
    // close its cells and the row.
    QStringList lines{
        u"<HTML>"_s,
        u"<HEAD><TITLE>To Heartトレカ（レギュラーバージョン）リスト</TITLE></HEAD>"_s,
        u"<BODY>"_s,
        u"<BR>"_s,
        u"<TABLE BORDER=1>"_s,
        u"<TR>"_s,
        u"<TD>"_s,
    };
    for (const Character& character : CharacterTable)
        lines.append(u"<TD>"_s + fromCatalogue(character.headerLabel));
    for (CategoryIndex k = 0; k < categoryCount; ++k) {
        lines.append(u"<TR>"_s);
        lines.append(u"<TD>%1</TD>"_s.arg(fromCatalogue(CategoryTable[k].exportName)));
        for (CharacterIndex c = 0; c < characterCount; ++c)
            lines.append(u"<TD ALIGN=right>%1</TD>"_s.arg(countString(counts[cellIndex(c, k)])));
        lines.append(u"</TR>"_s);
    }
    lines.append({u"</TABLE>"_s, u"</BODY>"_s, u"</HTML>"_s});
    return encodeLines(lines);
}

} // namespace quilmet
