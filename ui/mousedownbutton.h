// SPDX-License-Identifier: GPL-3.0-or-later
// A push button that reports the mouse press itself, with the button pressed.
#pragma once

#include <QPushButton>

namespace quilmet {

class MouseDownButton : public QPushButton
{
    Q_OBJECT

public:
    explicit MouseDownButton(const QString& text, QWidget* parent = nullptr);

signals:
    // Emitted once for every press of a mouse button, the second press of a double click included.
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace quilmet
