// Conversion of the files' texts to code page 932 with the Windows mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <string_view>

namespace quilmet {

// Returns text in code page 932, or nothing when the converter is missing or a character has no
// code there; never falls back to another encoding.
std::optional<QByteArray> toCodePage932(QStringView text);

// Encodes one text after another in code page 932, remembering whether any could not be.
class TextEncoder
{
public:
    // Returns text in code page 932, or empty bytes when it cannot be encoded.
    QByteArray operator()(QStringView text);
    bool complete() const { return m_complete; }

private:
    bool m_complete = true;
};

// Returns a text of the catalogue, which holds UTF-8.
QString fromCatalogue(std::string_view text);

// Appends countText of a count. Its digits and "-" are ASCII, which code page 932 keeps as they
// are, so counts need no converter.
void appendCountText(QByteArray& bytes, std::int16_t count);

} // namespace quilmet
