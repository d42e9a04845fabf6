// SPDX-License-Identifier: GPL-3.0-or-later
// The name of the writer's temporary file, which each system's writer makes beside its target.
#pragma once

#include <algorithm>
#include <QByteArray>
#include <QByteArrayView>
#include <QRandomGenerator>

namespace quilmet {

namespace detail {
inline constexpr char temporaryNameLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Each X is one of the letters.
inline constexpr char temporaryNamePattern[] = ".quilmet-XXXXXX.tmp";
} // namespace detail

// Returns a name for the writer's temporary file, with other random letters each time: of one
// length whatever the target's name, so that any name the file system takes can be saved again;
// a name that says whose it is.
inline QByteArray temporaryFileName()
{
    QByteArray name = detail::temporaryNamePattern;
    for (char& letter : name) {
        if (letter == 'X')
            letter = detail::temporaryNameLetters[QRandomGenerator::global()->bounded(
                int(sizeof detail::temporaryNameLetters - 1))];
    }
    return name;
}

// Returns whether name is one that temporaryFileName gives.
inline bool isTemporaryFileName(QByteArrayView name)
{
    const QByteArrayView pattern(detail::temporaryNamePattern);
    const QByteArrayView letters(detail::temporaryNameLetters);
    return name.size() == pattern.size() &&
           std::equal(name.begin(), name.end(), pattern.begin(),
                      [&](char got, char want) { return want == 'X' ? letters.contains(got) : got == want; });
}

} // namespace quilmet
