// Resource paths of the embedded pictures.
#pragma once

#include <QString>

namespace quilmet::assets {

// Returns the resource path of the main window's 400 × 60 title banner.
QString bannerPath();

// Returns the resource path of the 256 × 256 application icon, the icon of every window.
QString iconPath();

} // namespace quilmet::assets
