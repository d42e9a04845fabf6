// Resource paths of the embedded pictures.
#include "assets/assets.h"

namespace quilmet::assets {

QString bannerPath()
{
    return QStringLiteral(":/assets/banner.png");
}

} // namespace quilmet::assets
