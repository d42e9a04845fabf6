// The rule that ends the program when the last of its windows has closed.
#pragma once

#include <QObject>

namespace quilmet {

// Watches the program's windows (the main window, the About window and the file dialogs) and ends
// the program when none of them is left open. Qt's own rule leaves tool windows out, and the file
// dialogs are tool windows so that they stay off the task bar.
class LastWindowWatcher : public QObject
{
    Q_OBJECT

public:
    // Returns the program's watcher; the first call turns Qt's own rule off and starts watching.
    static LastWindowWatcher& instance();

signals:
    // Emitted, and so ends the program, once a window has closed or hidden and no other is open.
    void lastWindowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LastWindowWatcher(QObject* parent);
    void checkWindows();

    bool m_checkPending = false;
};

} // namespace quilmet
