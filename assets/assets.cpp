// Resource paths of the embedded pictures.
#include "assets/assets.h"

namespace quilmet::assets {

QString bannerPath()
{
    return QStringLiteral(":/assets/banner.png");
}

QString iconPath()
{
    return QStringLiteral(":/assets/icon-256.png");
}

} // namespace quilmet::assets
