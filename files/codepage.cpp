// Conversion of the files' texts to code page 932 with the Windows mapping.
#include "files/codepage.h"

#include "model/tally.h"

#include <QStringEncoder>

namespace quilmet {

#ifndef Q_OS_WIN
// Windows converts with its own tables instead, in codepage_windows.cpp.
std::optional<QByteArray> toCodePage932(QStringView text)
{
    // Code page 932 as Windows maps it: U+FF5E is 0x81 0x60. Other Shift_JIS tables differ there.
    QStringEncoder encoder("windows-31j");
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}
#endif

QByteArray TextEncoder::operator()(QStringView text)
{
    std::optional<QByteArray> bytes = toCodePage932(text);
    m_complete = m_complete && bytes.has_value();
    return bytes.value_or(QByteArray());
}

QString fromCatalogue(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void appendCountText(QByteArray& bytes, std::int16_t count)
{
    const std::string text = countText(count);
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quilmet
