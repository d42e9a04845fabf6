// Resource paths of the embedded pictures.
#include "assets/assets.h"

namespace quilmet::assets {

QString bannerPath()
{
    return QStringLiteral(":/assets/banner.png");
}

QStringList iconPaths()
{
    return {QStringLiteral(":/assets/icon-16.png"), QStringLiteral(":/assets/icon-32.png"),
            QStringLiteral(":/assets/icon-48.png"), QStringLiteral(":/assets/icon-64.png")};
}

} // namespace quilmet::assets
