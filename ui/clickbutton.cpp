// SPDX-License-Identifier: GPL-3.0-or-later
// A push button that Enter and keypad Enter click, as Space does.
#include "ui/clickbutton.h"

#include <QKeyEvent>

namespace quilmet {

ClickButton::ClickButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // Outside a dialog Qt lets Enter click only a default button, which would also draw it as one.
    setAutoDefault(false);
}

void ClickButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // A held key clicks once, as a held Space does.
    if (!event->isAutoRepeat())
        click();
    event->accept();
}

} // namespace quilmet
