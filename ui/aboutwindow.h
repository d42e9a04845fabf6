// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: the program's name and version, a credit line and a notice line.
#pragma once

#include <QWidget>

namespace quilmet {

class AboutWindow : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
};

} // namespace quilmet
