// SPDX-License-Identifier: GPL-3.0-or-later
// The Japanese Gothic face the windows ask for, and the faces that stand in for it.
#include "ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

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
        for (const QString& face : faces) {
            // A system lists a face under its name in the system's language ("IPA Pゴシック" in a
            // Japanese locale) and knows its other names besides; the font database matches any of
            // them without searching the fallbacks, as a font asked for a missing face would.
            if (!QFontDatabase::hasFamily(face))
                continue;
            // The name the face resolved to is the one it is listed under here: the windows ask
            // for that, so that no later font needs the other names.
            const QFontInfo resolved{QFont(face)};
            if (QFontDatabase::hasFamily(resolved.family()))
                return resolved.family();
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
