// Resource paths of the embedded pictures.
#pragma once

#include <QString>
#include <QStringList>

namespace quilmet::assets {

// Returns the resource path of the main window's 400 × 60 title banner.
QString bannerPath();

// Returns the resource paths of the application icon, the icon of every window, one file for each
// size embedded (the sizes are chosen where the resources are listed).
QStringList iconPaths();

} // namespace quilmet::assets
