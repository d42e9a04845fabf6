// Resource paths of the embedded pictures.
#pragma once

#include <QString>
#include <QStringList>

namespace quilmet::assets {

// Returns the resource path of the main window's 400 × 60 title banner.
QString bannerPath();

// Returns the resource paths of the application icon, the icon of every window, from 16 × 16 to
// 64 × 64: the sizes title bars and task switchers draw. Each is decoded at start, and a 256 × 256
// one would not even fit in one request to the X server.
QStringList iconPaths();

} // namespace quilmet::assets
