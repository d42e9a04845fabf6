// Resource paths of the embedded pictures.
#include "assets/assets.h"

#include <QDir>

namespace quilmet::assets {

QString bannerPath()
{
    return QStringLiteral(":/assets/banner.png");
}

QStringList iconPaths()
{
    const QString folder = QStringLiteral(":/window-icon/");
    QStringList paths = QDir(folder).entryList(QDir::Files);
    for (QString& path : paths)
        path.prepend(folder);
    return paths;
}

} // namespace quilmet::assets
