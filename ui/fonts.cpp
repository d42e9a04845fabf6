// SPDX-License-Identifier: GPL-3.0-or-later
// The Japanese Gothic face the windows ask for, and the faces that stand in for it.
#include "ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fontconfig/fontconfig.h>
#endif

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// Returns the name that the font database lists an installed face under, looked up by any of the
// face's names (fontconfig and Windows keep its name in every language it gives, and the database
// lists it under the one of the system's language: "IPA Pゴシック" in a Japanese locale); nothing
// when the face is not installed. Unlike a font asked for a missing face, this starts no search of
// the fallbacks.
QString listedName(const QString& face, const QStringList& listed)
{
#ifdef Q_OS_WIN
    if (!QFontDatabase::hasFamily(face))
        return {};
    const QString resolved = QFontInfo(QFont(face, int(standardPointSize))).family();
    return listed.contains(resolved, Qt::CaseInsensitive) ? resolved : QString();
#else
    // fontconfig is asked for the installed faces alone: its name substitution, which Qt's own
    // look-up by name runs, costs more than the whole program's start.
    QString name;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (pattern && objects) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.toUtf8().constData()));
        if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
            for (int i = 0; i < fonts->nfont && name.isEmpty(); ++i) {
                FcChar8* family = nullptr;
                for (int k = 0; name.isEmpty() &&
                                FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &family) == FcResultMatch;
                     ++k) {
                    const QString candidate = QString::fromUtf8(reinterpret_cast<const char*>(family));
                    if (listed.contains(candidate, Qt::CaseInsensitive))
                        name = candidate;
                }
            }
            FcFontSetDestroy(fonts);
        }
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return name;
#endif
}

// Returns the face the windows use: the proportional Japanese Gothic face where it is installed,
// else the first installed free face that has the same kana and kanji. Looked up once: a face
// that is not installed would send Qt through the system's whole fallback list for every size and
// every script of the text it draws.
const QString& gothicFamily()
{
    static const QString family = [] {
        // Yu Gothic and Meiryo stand in on a Windows without its Japanese supplemental fonts; under
        // Wine the system's free faces are installed ones.
        const QStringList faces = {u"ＭＳ Ｐゴシック"_s,  u"IPAPGothic"_s, u"IPAGothic"_s,
                                   u"Noto Sans CJK JP"_s, u"VL PGothic"_s, u"VL Gothic"_s,
                                   u"TakaoPGothic"_s,     u"Yu Gothic"_s,  u"Meiryo"_s};
        const QStringList listed = QFontDatabase::families();
        for (const QString& face : faces) {
            // The windows ask for the face by the name it is listed under, so that no font needs
            // its other names.
            if (const QString name = listedName(face, listed); !name.isEmpty())
                return name;
        }
        return faces.front(); // none of them: Qt's own fallbacks pick a face for the text
    }();
    return family;
}

} // namespace

QFont gothicFont(qreal pointSize)
{
    QFont font(gothicFamily());
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

void useGothicFontEverywhere()
{
    QApplication::setFont(gothicFont(standardPointSize));
}

} // namespace quilmet
