// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion to code page 932 with the converter of Windows itself, checked by converting back.
#include "countfiles/codepage.h"

#define WIN32_LEAN_AND_MEAN
#include <string>
#include <windows.h>

namespace quilmet {

namespace {

constexpr UINT codePage932 = 932;

} // namespace

std::optional<QByteArray> toCodePage932(QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int wideSize = static_cast<int>(text.size());
    // No best fit: a character without a code of its own is refused, never turned into a look-alike;
    // the default character, which stands in for anything else, shows in usedDefault.
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage932, WC_NO_BEST_FIT_CHARS, wide, wideSize, nullptr, 0,
                                         nullptr, &usedDefault);
    if (size <= 0 || usedDefault)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    usedDefault = FALSE;
    const int written = WideCharToMultiByte(codePage932, WC_NO_BEST_FIT_CHARS, wide, wideSize, bytes.data(),
                                            size, nullptr, &usedDefault);
    if (written != size || usedDefault)
        return std::nullopt;
    // Best fit is off, yet check the round trip: only a text that comes back as it was is encoded.
    const int backSize =
        MultiByteToWideChar(codePage932, MB_ERR_INVALID_CHARS, bytes.constData(), size, nullptr, 0);
    if (backSize != wideSize)
        return std::nullopt;
    std::wstring back(static_cast<std::size_t>(backSize), L'\0');
    if (MultiByteToWideChar(codePage932, MB_ERR_INVALID_CHARS, bytes.constData(), size, back.data(),
                            backSize) != backSize ||
        back.compare(0, back.size(), wide, static_cast<std::size_t>(wideSize)) != 0)
        return std::nullopt;
    return bytes;
}

} // namespace quilmet
