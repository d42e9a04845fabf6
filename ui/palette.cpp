// SPDX-License-Identifier: GPL-3.0-or-later
// The colours the windows stand on, whatever the desktop's theme.
#include "ui/palette.h"

#include <QApplication>
#include <QPalette>

namespace quilmet {

namespace {

// The ground of Qt's own light palette, which the windows show where the desktop gives no theme.
constexpr QColor toolkitLightGround(0xef, 0xef, 0xef);

} // namespace

void useLightPaletteEverywhere()
{
    // A light theme's palette stays, the one the windows were drawn for; a dark one, whose texts
    // are lighter than their ground, gives way to the light ground with black texts.
    const QPalette theme = QApplication::palette();
    if (theme.color(QPalette::Window).lightness() >= theme.color(QPalette::WindowText).lightness())
        return;
    QApplication::setPalette(QPalette(toolkitLightGround));
}

} // namespace quilmet
