// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the calling thread: every call a drive can hold runs on a thread of its own, started here.
#include "system/offthread.h"

#include <condition_variable>
#include <deque>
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

struct Replies::Target
{
    std::mutex mutex;
    QObject* context = nullptr; // none once the context is gone
};

Replies::Replies(QObject* context) : m_target(std::make_shared<Target>())
{
    m_target->context = context;
    QObject::connect(context, &QObject::destroyed, [target = m_target] {
        const std::lock_guard lock(target->mutex);
        target->context = nullptr;
    });
}

void Replies::post(std::function<void()> reply) const
{
    // Posted under the lock: the context forgets itself under it too, before it goes, and then
    // drops what was posted to it.
    const std::lock_guard lock(m_target->mutex);
    if (m_target->context)
        QMetaObject::invokeMethod(m_target->context, std::move(reply), Qt::QueuedConnection);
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

// What the chain's thread and its owner share; the thread keeps it alive for as long as it runs.
struct SerialChain::Shared
{
    std::mutex mutex;
    std::condition_variable wake; // a job was posted, or the chain is gone
    std::condition_variable idle; // the last job posted has run
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
    bool started = false; // the chain's thread runs
    bool busy = false;    // and runs a job now
    bool ended = false;   // the chain is gone: no more jobs
    Replies replies;

    explicit Shared(QObject* receiver) : replies(receiver) {}

    // Runs the jobs in turn as they come, until the chain is gone.
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !jobs.empty() || ended; });
            if (jobs.empty())
                return;
            auto [job, done] = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            job();
            if (done)
                replies.post(std::move(done));
            lock.lock();
            busy = false;
            if (jobs.empty())
                idle.notify_all();
        }
    }
};

SerialChain::SerialChain()
    : m_receiver(std::make_unique<QObject>()), m_shared(std::make_shared<Shared>(m_receiver.get()))
{
}

SerialChain::~SerialChain()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.clear();
    m_shared->ended = true;
    m_shared->wake.notify_all();
}

void SerialChain::post(std::function<void()> job, std::function<void()> done)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.emplace_back(std::move(job), std::move(done));
    if (!std::exchange(m_shared->started, true))
        runDetached([shared = m_shared] { shared->run(); });
    m_shared->wake.notify_one();
}

bool SerialChain::waitForIdle(QDeadlineTimer deadline)
{
    std::unique_lock lock(m_shared->mutex);
    const auto ran = [this] { return m_shared->jobs.empty() && !m_shared->busy; };
    if (deadline.isForever()) {
        m_shared->idle.wait(lock, ran);
        return true;
    }
    return m_shared->idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), ran);
}

} // namespace quilmet
