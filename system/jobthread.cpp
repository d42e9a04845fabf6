// SPDX-License-Identifier: GPL-3.0-or-later
// A thread of the program's own that runs jobs one after another, away from the UI thread.
#include "system/jobthread.h"

#include <deque>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>
#include <utility>

namespace quilmet {

// What the thread and its owner share; the thread keeps it alive for as long as it runs.
struct JobThread::Shared
{
    QMutex mutex;
    QWaitCondition wake; // a job was posted, or the owner is gone
    QWaitCondition idle; // the last job posted has run
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
    bool running = false; // a job is running now
    bool ended = false;   // the owner is gone: no more jobs, and no done calls
    QObject* receiver = nullptr;

    void run()
    {
        QMutexLocker lock(&mutex);
        for (;;) {
            while (jobs.empty() && !ended)
                wake.wait(&mutex);
            if (jobs.empty())
                return;
            auto [job, done] = std::move(jobs.front());
            jobs.pop_front();
            running = true;
            lock.unlock();
            job();
            lock.relock();
            running = false;
            // Under the lock: the owner clears the receiver under it before the receiver goes.
            if (done && receiver)
                QMetaObject::invokeMethod(receiver, std::move(done), Qt::QueuedConnection);
            if (jobs.empty())
                idle.wakeAll();
        }
    }
};

JobThread::JobThread() : m_shared(std::make_shared<Shared>()), m_receiver(std::make_unique<QObject>())
{
    m_shared->receiver = m_receiver.get();
}

JobThread::~JobThread()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->ended = true;
        m_shared->receiver = nullptr;
        m_shared->jobs.clear();
        m_shared->wake.wakeAll();
    }
    // A thread held by a drive is left to the end of the process; one that is free ends now.
    if (m_thread && m_thread->wait(QDeadlineTimer(100)))
        delete m_thread;
}

void JobThread::post(std::function<void()> job, std::function<void()> done)
{
    if (!m_thread) {
        m_thread = QThread::create([shared = m_shared] { shared->run(); });
        m_thread->start();
    }
    QMutexLocker lock(&m_shared->mutex);
    m_shared->jobs.emplace_back(std::move(job), std::move(done));
    m_shared->wake.wakeOne();
}

bool JobThread::waitForIdle(QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_shared->mutex);
    while (!m_shared->jobs.empty() || m_shared->running) {
        if (!m_shared->idle.wait(&m_shared->mutex, deadline))
            return m_shared->jobs.empty() && !m_shared->running;
    }
    return true;
}

} // namespace quilmet
