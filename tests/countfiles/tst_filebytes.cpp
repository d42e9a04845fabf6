// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of the state file and both exports, compared whole with the files as they must be.
#include "countfiles/codepage.h"
#include "filetesting.h"

#include <QTest>

using namespace quilmet;
using namespace quilmet::testing;
using namespace Qt::StringLiterals;

namespace {

// The values serve as indexes into writtenFiles in bytesAreTheFile(), so their order must stay
// that of the array. Rows carry them as int, the type of the "format" column.
enum Format { StateFile, CsvExport, HtmlExport };

CountTable withCells(const QList<std::pair<int, std::int16_t>>& cells)
{
    // The braces set every cell to zero, so a row names just the cells that differ. If an index is
    // listed twice, the later count wins.
    CountTable counts{};
    for (const auto& [index, count] : cells)
        counts[index] = count;
    return counts;
}

// The export names as code page 932 writes them; "\x81\x60" is the full-width tilde.
const QList<QByteArray> exportNames{
    "special",
    "sweet",
    "character",
    "silky",
    "memoir",
    "graphic",
    "pastel",
    "leaf",
    "expression",
    "extra",
    "multi",
    "ripple1\x81\x60"
    "9",
    "ripple10\x81\x60"
    "18",
    "animation1\x81\x60"
    "9",
    "animation10\x81\x60"
    "18",
    "list",
    "lucky",
};

// The nine column headings; "\x81\x69" and "\x81\x6A" are the full-width parentheses.
const QList<QByteArray> headerLabels{
    "1\x81\x69\x82\xA0\x81\x6A", "2\x81\x69\x8E\x75\x81\x6A", "3\x81\x69\x88\xA8\x81\x6A",
    "4\x81\x69\x83\x7D\x81\x6A", "5\x81\x69\x83\x8C\x81\x6A", "6\x81\x69\x8B\xD5\x81\x6A",
    "7\x81\x69\x8B\xDA\x81\x6A", "8\x81\x69\x88\xBB\x81\x6A", "9\x81\x69\x92\x71\x81\x6A",
};

// Builds 18 lines: the headings, then one line per name. The leading comma leaves the corner cell
// empty. Category k therefore stands on line k + 2 counted from 1, which the replacements in the
// CSV rows rely on.
QList<QByteArray> zeroCsvLines()
{
    QList<QByteArray> lines{"," + headerLabels.join(',')};
    for (const QByteArray& name : exportNames)
        lines.append(name + ",0,0,0,0,0,0,0,0,0");
    return lines;
}

QList<QByteArray> zeroHtmlLines()
{
    QList<QByteArray> lines{
        "<HTML>",
        "<HEAD><TITLE>To "
        "Heart\x83\x67\x83\x8C\x83\x4A\x81\x69\x83\x8C\x83\x4D\x83\x85\x83\x89\x81\x5B\x83\x6F"
        "\x81\x5B\x83\x57\x83\x87\x83\x93\x81\x6A\x83\x8A\x83\x58\x83\x67</TITLE></HEAD>",
        "<BODY>",
        "<BR>",
        "<TABLE BORDER=1>",
        "<TR>",
        "<TD>",
    };
    for (const QByteArray& label : headerLabels)
        lines.append("<TD>" + label);
    for (const QByteArray& name : exportNames) {
        lines.append("<TR>");
        lines.append("<TD>" + name + "</TD>");
        for (int c = 0; c < characterCount; ++c)
            lines.append("<TD ALIGN=right>0</TD>");
        lines.append("</TR>");
    }
    lines.append({"</TABLE>", "</BODY>", "</HTML>"});
    return lines;
}

} // namespace

// Each test slot runs once per row of the _data slot that shares its name, and fetches the row's
// columns by their names.
class FileBytesTest : public QObject
{
    Q_OBJECT

private slots:
    void bytesAreTheFile_data();
    void bytesAreTheFile();
    void toCodePage932_data();
    void toCodePage932();
};

// The sizes are written out as numbers, apart from the walking order row. They check the expected
// bytes too, since those are built by helpers that could be wrong in the same way as the writer.
void FileBytesTest::bytesAreTheFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<CountTable>("counts");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("size");

    const QByteArray zeroLine = "0\r\n";
    QTest::newRow("state file, all zero") << int(StateFile) << CountTable{} << zeroLine.repeated(153) << 459;
    // Cell (2, 1) is the 12th value, after nine of category 0 and two of category 1, hence 11 zero
    // lines before it and 141 after. "-12" is two bytes longer than "0": 459 + 2 = 461.
    QTest::newRow("state file, -12 in cell (2, 1)")
        << int(StateFile) << withCells({{cellIndex(2, 1), -12}})
        << zeroLine.repeated(11) + "-12\r\n" + zeroLine.repeated(141) << 461;
    CountTable lowest;
    lowest.fill(-32768);
    QTest::newRow("state file, all lowest")
        << int(StateFile) << lowest << QByteArray("-32768\r\n").repeated(153) << 1224;
    // Cell (c, k) holds 100k + c, so each line shows which cell it came from.
    CountTable positions{};
    QByteArray positionLines;
    // Categories form the outer loop, because the file runs through all characters of one category
    // before the next. The largest value, 100 * 16 + 8 = 1608, fits in 16 bits.
    for (int k = 0; k < categoryCount; ++k) {
        for (int c = 0; c < characterCount; ++c) {
            positions[cellIndex(c, k)] = static_cast<std::int16_t>(100 * k + c);
            positionLines += QByteArray::number(100 * k + c) + "\r\n";
        }
    }
    QTest::newRow("state file, walking order")
        << int(StateFile) << positions << positionLines << int(positionLines.size());

    // Both exports use these two tables. The first shows a swap of row and column, as (2, 4) and
    // (4, 2) are different cells; the second puts the limits in the first and last cells.
    const CountTable threeAndMinusOne = withCells({{cellIndex(2, 4), 3}, {cellIndex(0, 16), -1}});
    const CountTable extremes = withCells({{cellIndex(0, 0), -32768}, {cellIndex(8, 16), 32767}});

    QTest::newRow("CSV, all zero") << int(CsvExport) << CountTable{} << crlfLines(zeroCsvLines()) << 542;
    QTest::newRow("CSV, 3 and -1") << int(CsvExport) << threeAndMinusOne
                                   << crlfLines(withLines(zeroCsvLines(), {{6, "memoir,0,0,3,0,0,0,0,0,0"},
                                                                           {18, "lucky,-1,0,0,0,0,0,0,0,0"}}))
                                   << 543;
    // "-32768" adds five bytes and "32767" adds four: 542 + 9 = 551.
    QTest::newRow("CSV, extremes") << int(CsvExport) << extremes
                                   << crlfLines(
                                          withLines(zeroCsvLines(), {{2, "special,-32768,0,0,0,0,0,0,0,0"},
                                                                     {18, "lucky,0,0,0,0,0,0,0,0,32767"}}))
                                   << 551;

    QTest::newRow("HTML, all zero") << int(HtmlExport) << CountTable{} << crlfLines(zeroHtmlLines()) << 4479;
    QTest::newRow("HTML, 3 and -1") << int(HtmlExport) << threeAndMinusOne
                                    << crlfLines(
                                           withLines(zeroHtmlLines(), {{69, "<TD ALIGN=right>3</TD>"},
                                                                       {211, "<TD ALIGN=right>-1</TD>"}}))
                                    << 4480;
    QTest::newRow("HTML, extremes") << int(HtmlExport) << extremes
                                    << crlfLines(
                                           withLines(zeroHtmlLines(), {{19, "<TD ALIGN=right>-32768</TD>"},
                                                                       {219, "<TD ALIGN=right>32767</TD>"}}))
                                    << 4488;
}

void FileBytesTest::bytesAreTheFile()
{
    QFETCH(int, format);
    QFETCH(CountTable, counts);
    QFETCH(QByteArray, expected);
    QFETCH(int, size);

    const std::optional<QByteArray> bytes = writtenFiles[format].bytes(counts);

    // Must come before the lines that dereference bytes, which is empty when the writer gives no
    // file.
    QVERIFY(bytes);
    QCOMPARE(bytes->size(), size);
    QCOMPARE(*bytes, expected);
}

void FileBytesTest::toCodePage932_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encodable");
    QTest::addColumn<QByteArray>("expected");

    // U+FF5E is the full-width tilde. Other Japanese tables map the same two bytes to the wave
    // dash, U+301C, so this row pins the choice the export names depend on.
    QTest::newRow("full-width tilde, as Windows maps it") << u"\uFF5E"_s << true << QByteArray("\x81\x60");
    QTest::newRow("full-width parentheses") << u"\uFF08\uFF09"_s << true << QByteArray("\x81\x69\x81\x6A");
    QTest::newRow("ASCII stays as it is") << u"<TD>-1,"_s << true << QByteArray("<TD>-1,");
    // The "a" alone would encode; one character without a code makes the whole text fail, with no
    // partial result.
    QTest::newRow("a character without a code") << u"a\U0001F600"_s << false << QByteArray();
    QTest::newRow("an accented Latin letter") << u"\u00E9"_s << false << QByteArray();
}

void FileBytesTest::toCodePage932()
{
    QFETCH(QString, text);
    QFETCH(bool, encodable);
    QFETCH(QByteArray, expected);

    // The namespace is needed: inside this class the plain name finds the test slot, which hides
    // the function under test.
    const std::optional<QByteArray> bytes = quilmet::toCodePage932(text);

    QCOMPARE(bytes.has_value(), encodable);
    // Rows that cannot be encoded carry an empty expected value as a filler, and there is no
    // result to dereference for them.
    if (encodable)
        QCOMPARE(*bytes, expected);
}

QTEST_APPLESS_MAIN(FileBytesTest)
#include "tst_filebytes.moc"
