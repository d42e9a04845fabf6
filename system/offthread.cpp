// SPDX-License-Identifier: GPL-3.0-or-later
// Calls that a drive can hold, each made on a thread of its own while its caller waits with a deadline.
#include "system/offthread.h"

#include <condition_variable>
#include <mutex>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

namespace quilmet {

namespace {

// How long a waiting thread sleeps before its events run: a local disk answers well within it, so
// that a call costs no event loop, and a press waits no longer than this for its turn.
constexpr std::chrono::milliseconds moment{20};

} // namespace

void runDetached(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

namespace detail {

struct CallState::Shared
{
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // The loop a waiting thread runs its events in, while it does; quit when the call answers.
    QEventLoop* loop = nullptr;
};

std::shared_ptr<CallState::Shared> CallState::makeShared()
{
    return std::make_shared<Shared>();
}

void CallState::finish()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->done = true;
    m_shared->answered.notify_all();
    // Posted under the lock: the waiter forgets its loop under it too, before the loop goes.
    if (m_shared->loop)
        QMetaObject::invokeMethod(m_shared->loop, &QEventLoop::quit, Qt::QueuedConnection);
}

Answer CallState::wait(std::chrono::milliseconds deadline, Waiting waiting,
                       const std::function<void()>& onSlow)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(m_shared->mutex);
    const auto isDone = [this] { return m_shared->done; };
    if (waiting == Waiting::Blocked || !QCoreApplication::instance())
        return m_shared->answered.wait_until(lock, end, isDone) ? Answer::Given : Answer::TimedOut;
    if (m_shared->answered.wait_for(lock, std::min(deadline, moment), isDone))
        return Answer::Given;

    lock.unlock();
    if (onSlow)
        onSlow();
    lock.lock();
    if (m_shared->done)
        return Answer::Given;
    QEventLoop loop;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    deadlineTimer.start(std::max(left, std::chrono::milliseconds(0)));
    m_shared->loop = &loop;
    lock.unlock();
    // Returns at once when the program is ending: exec then runs no loop.
    loop.exec();
    lock.lock();
    m_shared->loop = nullptr;
    if (m_shared->done)
        return Answer::Given;
    return timedOut ? Answer::TimedOut : Answer::Abandoned;
}

} // namespace detail

} // namespace quilmet
