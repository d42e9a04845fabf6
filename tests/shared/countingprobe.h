// SPDX-License-Identifier: GPL-3.0-or-later
// A user who goes on counting in the main window while a dialog waits for a drive.
#pragma once

#include "model/tally.h"

#include <chrono>
#include <functional>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// Presses the first character button of the main window once, from the event loop, soon after it
// is made: the press is taken only while events run, so a dialog that waited for a drive on the UI
// thread leaves it untaken until the wait has ended. It is taken only while waiting() holds (the
// dialog still shows it is waiting) and no message box is up, as a user's click on the main window
// isn't then.
class CountingProbe
{
public:
    explicit CountingProbe(QWidget* mainWindow, std::function<bool()> waiting = {},
                           std::chrono::milliseconds after = std::chrono::milliseconds(100))
    {
        QTimer::singleShot(after, &m_context, [this, mainWindow, waiting = std::move(waiting)] {
            if (QApplication::activeModalWidget() || (waiting && !waiting()))
                return;
            auto* button = mainWindow->findChild<QWidget*>(u"number_0"_s);
            if (!button)
                qFatal("the main window has no character button number_0");
            const CountTable before = Module1::tally().counts();
            QTest::mouseClick(button, Qt::LeftButton);
            m_counted = Module1::tally().counts() != before;
        });
    }

    // Returns whether the press was taken and counted.
    bool counted() const { return m_counted; }

private:
    QObject m_context;
    bool m_counted = false;
};

} // namespace quilmet::testing
