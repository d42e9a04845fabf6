// SPDX-License-Identifier: GPL-3.0-or-later
// A push button that reports the mouse press itself, with the button pressed.
#include "ui/mousedownbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace quilmet {

MouseDownButton::MouseDownButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // A right press counts down; it must not also open a menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void MouseDownButton::mousePressEvent(QMouseEvent* event)
{
    emit mouseDown(event->button());
    QPushButton::mousePressEvent(event); // draws the button pressed
    event->accept();
}

void MouseDownButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The window system reports the second press of a double click as this event alone.
    mousePressEvent(event);
}

void MouseDownButton::keyPressEvent(QKeyEvent* event)
{
    // Only the mouse counts: keys that would click the button are passed on unused.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();
        return;
    default:
        QPushButton::keyPressEvent(event);
    }
}

} // namespace quilmet
