// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (standard buttons, its error strings) in Japanese, like the program's own.
#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;

namespace quilmet {

// Installs Qt's Japanese translation from a folder, by default where Qt keeps its translations,
// whatever the user's locale; returns whether it was found there. Without it Qt's texts stay
// English and everything else works the same.
bool installQtJapaneseTexts(QCoreApplication& application,
                            const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

} // namespace quilmet
