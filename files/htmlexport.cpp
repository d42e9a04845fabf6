// The HTML export: one page holding a bordered table of the counts.
#include "files/codepage.h"
#include "files/countfiles.h"
#include "files/savefile.h"

#include <array>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace quilmet {

namespace {

// The page up to the heading cells; the title is a card list of the series.
constexpr std::array<QStringView, 7> openingLines{
    u"<HTML>",
    u"<HEAD><TITLE>To Heartトレカ（レギュラーバージョン）リスト</TITLE></HEAD>",
    u"<BODY>",
    u"<BR>",
    u"<TABLE BORDER=1>",
    u"<TR>",
    u"<TD>",
};
constexpr std::array<QStringView, 3> closingLines{u"</TABLE>", u"</BODY>", u"</HTML>"};

// The fixed texts of the page, in code page 932, each line with its line end.
struct HtmlTexts
{
    // Lines 1 to 16. The heading row stays open: HTML lets the browser close its cells and row.
    QByteArray head;
    QByteArray rowOpen;
    std::array<QByteArray, categoryCount> nameCells;
    QByteArray countCellOpen; // up to the count, which follows it on the same line
    QByteArray cellClose;
    QByteArray rowClose;
    QByteArray tail;
};

std::optional<HtmlTexts> encodeHtmlTexts()
{
    const QString lineEnd = u"\r\n"_s;
    QStringList head;
    for (const QStringView line : openingLines)
        head.append(line.toString());
    for (const Character& character : CharacterTable)
        head.append(u"<TD>"_s + fromCatalogue(character.headerLabel));
    QStringList tail;
    for (const QStringView line : closingLines)
        tail.append(line.toString());
    TextEncoder encode;
    HtmlTexts texts{
        encode(head.join(lineEnd) + lineEnd), encode(u"<TR>"_s + lineEnd),  {},
        encode(u"<TD ALIGN=right>"),          encode(u"</TD>"_s + lineEnd), encode(u"</TR>"_s + lineEnd),
        encode(tail.join(lineEnd) + lineEnd)};
    for (CategoryIndex k = 0; k < categoryCount; ++k)
        texts.nameCells[k] =
            encode(u"<TD>"_s + fromCatalogue(CategoryTable[k].exportName) + u"</TD>"_s + lineEnd);
    if (!encode.complete())
        return std::nullopt;
    return texts;
}

} // namespace

std::optional<QByteArray> htmlExportBytes(const CountTable& counts)
{
    // Encoded once: the texts are fixed.
    static const std::optional<HtmlTexts> texts = encodeHtmlTexts();
    if (!texts)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(8192);
    bytes.append(texts->head);
    for (CategoryIndex k = 0; k < categoryCount; ++k) {
        bytes.append(texts->rowOpen).append(texts->nameCells[k]);
        for (CharacterIndex c = 0; c < characterCount; ++c) {
            bytes.append(texts->countCellOpen);
            appendCountText(bytes, counts[cellIndex(c, k)]);
            bytes.append(texts->cellClose);
        }
        bytes.append(texts->rowClose);
    }
    bytes.append(texts->tail);
    return bytes;
}

std::optional<FileError> writeHtmlExport(const QString& path)
{
    const std::optional<QByteArray> bytes = htmlExportBytes(Module1::tally().counts());
    if (!bytes)
        return FileError{path, FileFault::notEncodable.toString()};
    return saveFile(path, *bytes);
}

} // namespace quilmet
