// SPDX-License-Identifier: GPL-3.0-or-later
// The Japanese Gothic face the windows ask for, and the faces that stand in for it.
#include "ui/fonts.h"

#include <QFontDatabase>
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
        const QStringList installed = QFontDatabase::families();
        for (const QString& face : faces) {
            if (installed.contains(face, Qt::CaseInsensitive))
                return face;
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

} // namespace quilmet
