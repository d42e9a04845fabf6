// The rule that ends the program when the last of its windows has closed.
#include "ui/lastwindow.h"

#include "ui/mainwindow.h"

#include <algorithm>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace quilmet {

namespace {

// Returns whether a widget is one of the program's windows, not a menu, tool tip or child.
bool isProgramWindow(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
}

} // namespace

LastWindowWatcher& LastWindowWatcher::instance()
{
    static LastWindowWatcher* const watcher = [] {
        QApplication::setQuitOnLastWindowClosed(false);
        auto* created = new LastWindowWatcher(qApp);
        qApp->installEventFilter(created);
        connect(created, &LastWindowWatcher::lastWindowClosed, &endProgram);
        return created;
    }();
    return *watcher;
}

LastWindowWatcher::LastWindowWatcher(QObject* parent) : QObject(parent) {}

bool LastWindowWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        isProgramWindow(static_cast<QWidget*>(watched)) && !m_checkPending) {
        // Looked at once the handler that closed the window has ended, when every window it
        // meant to close or open has done so.
        m_checkPending = true;
        QMetaObject::invokeMethod(this, &LastWindowWatcher::checkWindows, Qt::QueuedConnection);
    }
    return false;
}

void LastWindowWatcher::checkWindows()
{
    m_checkPending = false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::none_of(windows.begin(), windows.end(),
                     [](const QWidget* window) { return window->isVisible() && isProgramWindow(window); }))
        emit lastWindowClosed();
}

} // namespace quilmet
