// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of the files' texts to code page 932 with the Windows mapping, through Qt's converter
// (ICU); the Windows build converts with Windows' own tables instead, in codepage_windows.cpp.
#include "countfiles/codepage.h"

#include <QStringEncoder>

namespace quilmet {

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

} // namespace quilmet
