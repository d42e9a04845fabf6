// SPDX-License-Identifier: GPL-3.0-or-later
// A push button that Enter and keypad Enter click, as Space does.
#pragma once

#include <QPushButton>

namespace quilmet {

// A push button clicked by the mouse, Space, Enter or keypad Enter, without being a default button.
class ClickButton : public QPushButton
{
    Q_OBJECT

public:
    ClickButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace quilmet
