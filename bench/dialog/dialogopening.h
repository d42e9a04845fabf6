// SPDX-License-Identifier: GPL-3.0-or-later
// Opens and closes the main window's save dialog as a user does, for the dialog benchmarks.
#pragma once

#include "ui/filedialog.h"
#include "ui/filelists.h"
#include "ui/mainwindow.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <vector>

namespace quilmet::bench {

using namespace Qt::StringLiterals;

// Prints what failed, with the benchmark's name and the system's reason, and ends the run.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, std::strerror(errno));
    std::exit(1);
}

// Returns the median of the figures, which one slow or one lucky run can't move.
inline double median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// Runs the benchmark without a display unless the caller chose a platform.
inline void chooseOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Shows the window and lets it settle, so that its own first paint falls in no figure.
inline void showSettled(MainWindow& window)
{
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// Makes path the current directory, where the save dialog starts.
inline void enterFolder(const QString& path)
{
    if (!QDir::setCurrent(path))
        fail("chdir");
}

// Paints nothing itself; tells when the file list has painted once its dialog has read its start
// directory, taking input.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const FileDialog* dialog) : m_dialog(dialog) {}
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        painted = painted || (event->type() == QEvent::Paint && static_cast<QWidget*>(watched)->isEnabled() &&
                              !m_dialog->isWaiting());
        return false;
    }

private:
    const FileDialog* m_dialog;
};

// Clicks the main window's save button and returns the dialog once its file list has painted its
// start directory's files: the dialog shows at once and lists them once it has read them.
inline QWidget* openSaveDialog(MainWindow& window)
{
    window.findChild<QPushButton*>(u"save"_s)->click();
    QWidget* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        dialog = top->objectName() == u"filesave"_s && top->isVisible() ? top : dialog;
    if (!dialog)
        fail("the save dialog did not open");
    PaintWatch watch(qobject_cast<FileDialog*>(dialog));
    dialog->findChild<FileList*>(u"File1"_s)->viewport()->installEventFilter(&watch);
    while (!watch.painted)
        QApplication::processEvents();
    return dialog;
}

// Closes the dialog and deletes it; what it does in the event loop's next turns is the caller's.
inline void closeDialog(QWidget* dialog)
{
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the save dialog as openSaveDialog does and returns the milliseconds it took; then closes it
// and lets the event loop turn once.
inline double timedOpening(MainWindow& window)
{
    QElapsedTimer timer;
    timer.start();
    QWidget* dialog = openSaveDialog(window);
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    closeDialog(dialog);
    QApplication::processEvents();
    return milliseconds;
}

} // namespace quilmet::bench
