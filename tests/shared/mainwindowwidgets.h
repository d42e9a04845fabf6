// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's widgets found by their objectName, for the tests that drive the window.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quilmet::testing {

// Returns the window's child of that objectName and type; ends the run where there is none, since
// a test that can't find the widget it drives would check nothing.
template <typename T = QWidget> T* findWidget(const QWidget* window, const QString& name)
{
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("no widget named %s", qPrintable(name));
    return widget;
}

// Returns the text of the window's count label under character c.
inline QString countLabelText(const QWidget* window, int c)
{
    return findWidget<QLabel>(window, QStringLiteral("la_number_%1").arg(c))->text();
}

} // namespace quilmet::testing
