// SPDX-License-Identifier: GPL-3.0-or-later
// Placing the windows' controls and giving them the colours the windows name.
#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace quilmet {

// Names a control and puts it at its place in its window's client area; returns the control.
template <typename Control> Control* place(Control* control, const QString& name, const QRect& geometry)
{
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

// The colours the windows name, written as &H00BBGGRR&: blue, green and red bytes.
inline constexpr unsigned lightGrey = 0x00C0C0C0;
inline constexpr unsigned pureBlue = 0x00FF0000;
inline constexpr unsigned pureRed = 0x000000FF;
inline constexpr unsigned black = 0x00000000;

// Returns a colour written as &H00BBGGRR&.
inline QColor bgrColor(unsigned bgr)
{
    return QColor::fromRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Gives a label or other widget its own text colour, written as &H00BBGGRR&.
inline void setTextColour(QWidget* widget, unsigned bgr)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, bgrColor(bgr));
    widget->setPalette(palette);
}

} // namespace quilmet
