// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's count labels read by their objectName, for the tests that drive the window.
#pragma once

#include "findcontrol.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// Returns the text of the window's count label under character c.
inline QString countLabelText(const QWidget* window, int c)
{
    return control<QLabel>(window, u"la_number_%1"_s.arg(c))->text();
}

} // namespace quilmet::testing
