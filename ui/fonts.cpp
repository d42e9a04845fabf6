// The Japanese Gothic face the windows ask for, and the faces that stand in for it.
#include "ui/fonts.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

const QString gothicFamily = u"ＭＳ Ｐゴシック"_s;

// Lets the face be found on systems that only have free Japanese Gothic faces, and on a Windows
// without its Japanese supplemental fonts, which still has Yu Gothic. Wine shows the system's faces.
void substituteGothicFaces()
{
    static const bool done = [] {
        QFont::insertSubstitutions(gothicFamily,
                                   {u"IPAPGothic"_s, u"IPAGothic"_s, u"Noto Sans CJK JP"_s, u"VL PGothic"_s,
                                    u"VL Gothic"_s, u"TakaoPGothic"_s, u"Yu Gothic"_s, u"Meiryo"_s});
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

QFont gothicFont(qreal pointSize)
{
    substituteGothicFaces();
    QFont font(gothicFamily);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace quilmet
