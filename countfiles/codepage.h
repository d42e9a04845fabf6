// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of the files' texts to code page 932 with the Windows mapping.
#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quilmet {

// Returns text in code page 932, or nothing when the converter is missing or a character has no
// code there; never falls back to another encoding. The one call a system's own converter replaces.
std::optional<QByteArray> toCodePage932(QStringView text);

// Returns the lines, each ended by CR LF, as one text in code page 932, or nothing when a
// character has no code there.
inline std::optional<QByteArray> encodeLines(const QStringList& lines)
{
    const QStringView lineEnd = u"\r\n";
    QString text = lines.join(lineEnd);
    text += lineEnd;
    return toCodePage932(text);
}

} // namespace quilmet
