// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (standard buttons, its error strings) in Japanese, like the program's own.
#include "ui/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace quilmet {

QString qtTranslationsFolder()
{
#ifdef Q_OS_WIN
    return u":/qt/translations"_s;
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

bool installQtJapaneseTexts(QCoreApplication& application, const QString& folder)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(u"qtbase_ja"_s, folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace quilmet
