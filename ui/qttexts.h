// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (standard buttons, its error strings) in Japanese, like the program's own.
#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;

namespace quilmet {

// Returns the folder of Qt's own translations: on Windows the program's resources, into which the
// build puts the Japanese one, since the executable is all the program there is; elsewhere the
// folder where the system's Qt keeps them.
QString qtTranslationsFolder();

// Installs Qt's Japanese translation from a folder, by default qtTranslationsFolder(), whatever
// the user's locale; returns whether it was found there. Without it Qt's texts stay English and
// everything else works the same.
bool installQtJapaneseTexts(QCoreApplication& application, const QString& folder = qtTranslationsFolder());

} // namespace quilmet
