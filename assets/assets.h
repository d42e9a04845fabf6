// Resource paths of the embedded pictures.
#pragma once

#include <QString>
#include <QStringList>

namespace quilmet::assets {

// Returns the resource path of the main window's 400 × 60 title banner.
QString bannerPath();

// Returns the resource paths of the application icon, the icon of every window, from 16 × 16 to
// 128 × 128. Larger sizes would not fit in one request to the X server.
QStringList iconPaths();

} // namespace quilmet::assets
