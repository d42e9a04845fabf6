// The CSV export: a heading line and one line of nine counts for each category.
#include "files/codepage.h"
#include "files/countfiles.h"
#include "files/savefile.h"

#include <QStringList>

namespace quilmet {

namespace {

// The fixed texts of the export, in code page 932.
struct CsvTexts
{
    QByteArray heading; // an empty corner field, then the nine character headings
    std::array<QByteArray, categoryCount> names;
    QByteArray separator;
    QByteArray lineEnd;
};

std::optional<CsvTexts> encodeCsvTexts()
{
    QStringList heading{QString()};
    for (const Character& character : CharacterTable)
        heading.append(fromCatalogue(character.headerLabel));
    TextEncoder encode;
    CsvTexts texts{encode(heading.join(u',')), {}, encode(u","), encode(u"\r\n")};
    for (CategoryIndex k = 0; k < categoryCount; ++k)
        texts.names[k] = encode(fromCatalogue(CategoryTable[k].exportName));
    if (!encode.complete())
        return std::nullopt;
    return texts;
}

} // namespace

std::optional<QByteArray> csvExportBytes(const CountTable& counts)
{
    // Encoded once: the texts are fixed.
    static const std::optional<CsvTexts> texts = encodeCsvTexts();
    if (!texts)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(2048);
    bytes.append(texts->heading).append(texts->lineEnd);
    for (CategoryIndex k = 0; k < categoryCount; ++k) {
        bytes.append(texts->names[k]);
        for (CharacterIndex c = 0; c < characterCount; ++c) {
            bytes.append(texts->separator);
            appendCountText(bytes, counts[cellIndex(c, k)]);
        }
        bytes.append(texts->lineEnd);
    }
    return bytes;
}

std::optional<FileError> writeCsvExport(const QString& path)
{
    const std::optional<QByteArray> bytes = csvExportBytes(Module1::tally().counts());
    if (!bytes)
        return FileError{path, FileFault::notEncodable.toString()};
    return saveFile(path, *bytes);
}

} // namespace quilmet
