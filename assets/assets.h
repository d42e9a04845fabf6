// Resource paths of the embedded pictures.
#pragma once

#include <QString>

namespace quilmet::assets {

// Returns the resource path of the main window's 400 × 60 title banner.
QString bannerPath();

} // namespace quilmet::assets
