// SPDX-License-Identifier: GPL-3.0-or-later
// A thread of the program's own that runs jobs one after another, away from the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <QDeadlineTimer>
#include <QObject>

class QThread;

namespace quilmet {

// Runs jobs one after another on a thread of its own, so that a call a drive holds holds that
// thread and never the caller. The thread starts with the first job and sleeps while there is
// none. A job that never returns keeps the thread past this object: the process ends without it.
class JobThread
{
public:
    JobThread();
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Queues job behind those posted before it; once it has run, done runs on the caller's thread
    // from its event loop, unless this object is gone by then.
    void post(std::function<void()> job, std::function<void()> done = {});

    // Waits until every job posted so far has run, or until the deadline; returns whether they all ran.
    bool waitForIdle(QDeadlineTimer deadline);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_receiver; // takes the done calls on the caller's thread
    QThread* m_thread = nullptr;
};

} // namespace quilmet
