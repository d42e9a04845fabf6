// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the calling thread, with its deadlines and its cancelling.
#include "system/offthread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quilmet {

namespace {

// How long a thread that has ended its call waits for the next before it ends too.
constexpr std::chrono::seconds parkedThreadLife{10};

// The threads that have ended their calls and wait a while for another: a call then costs the
// wake-up of one, not the start of a thread. A thread that a call holds is never among them, so no
// call waits behind another. Never destroyed: a parked thread may outlive the program's statics.
struct ParkedThreads
{
    std::mutex mutex;
    std::condition_variable handedOver;
    std::deque<std::function<void()>> handed; // each taken by a parked thread
    std::size_t parked = 0;

    // Runs the calls handed to this thread, parked between them, until none comes for a while.
    void park(std::unique_lock<std::mutex>& lock)
    {
        for (;;) {
            ++parked;
            const bool given =
                handedOver.wait_for(lock, parkedThreadLife, [this] { return !handed.empty(); });
            --parked;
            if (!given)
                return;
            const std::function<void()> work = std::move(handed.front());
            handed.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }
};

ParkedThreads& parkedThreads()
{
    static auto* const threads = new ParkedThreads;
    return *threads;
}

// Runs work on a parked thread if one waits, else on a new thread that nothing waits to join: a
// thread held in the kernel by a drive that never answers is let go, and keeps the program from
// ending no more than it holds anything of the caller's. Every thread of the program's own starts here.
void runDetached(std::function<void()> work)
{
    ParkedThreads& threads = parkedThreads();
    {
        const std::lock_guard lock(threads.mutex);
        if (threads.parked > threads.handed.size()) {
            threads.handed.push_back(std::move(work));
            threads.handedOver.notify_one();
            return;
        }
    }
    std::thread([&threads, work = std::move(work)] {
        work();
        std::unique_lock lock(threads.mutex);
        threads.park(lock);
    }).detach();
}

// Returns the moment a wait of duration from now ends, or nothing when it never does.
std::optional<std::chrono::steady_clock::time_point> endOf(std::chrono::milliseconds duration)
{
    if (duration == noDeadline)
        return std::nullopt;
    return std::chrono::steady_clock::now() + duration;
}

} // namespace

struct CallLink::State
{
    std::mutex mutex;
    std::condition_variable changed; // the work has answered or told a step
    std::atomic<bool> ended{false};  // the answer has been given, or is no longer wanted
    QObject* context = nullptr;      // where replies go, while they are wanted
    QMetaObject::Connection contextGone;
    bool finished = false; // the work has returned, for a caller that blocks
    std::size_t steps = 0;

    // Ends the call under the lock: replies are posted under it too, so none is posted after this.
    bool endCall()
    {
        const std::lock_guard lock(mutex);
        if (ended.exchange(true))
            return false;
        context = nullptr;
        return true;
    }
};

CallLink::CallLink() = default;

CallLink::CallLink(QObject* context) : m_state(std::make_shared<State>())
{
    if (!context)
        return;
    m_state->context = context;
    // Gone before the answer, the context takes none: the call ends with it.
    m_state->contextGone =
        QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<State>(m_state)] {
            if (const auto state = weak.lock())
                state->endCall();
        });
}

bool CallLink::cancelled() const
{
    return !m_state || m_state->ended.load();
}

void CallLink::post(std::function<void()> reply) const
{
    const std::lock_guard lock(m_state->mutex);
    if (!m_state->context)
        return;
    // Checked again where it runs: the caller may have cancelled the call in between.
    QMetaObject::invokeMethod(
        m_state->context,
        [state = m_state, reply = std::move(reply)] {
            if (!state->ended)
                reply();
        },
        Qt::QueuedConnection);
}

void CallLink::step() const
{
    const std::lock_guard lock(m_state->mutex);
    ++m_state->steps;
    m_state->changed.notify_all();
}

void CallLink::cancel() const
{
    if (m_state)
        end();
}

bool CallLink::end() const
{
    if (!m_state->endCall())
        return false;
    QObject::disconnect(m_state->contextGone);
    return true;
}

void CallLink::finish() const
{
    const std::lock_guard lock(m_state->mutex);
    m_state->finished = true;
    m_state->changed.notify_all();
}

bool CallLink::wait(std::chrono::milliseconds deadline, std::chrono::milliseconds stepDeadline) const
{
    const auto wholeEnd = endOf(deadline);
    std::unique_lock lock(m_state->mutex);
    for (;;) {
        const std::size_t seen = m_state->steps;
        const auto news = [&] { return m_state->finished || m_state->steps != seen; };
        auto end = endOf(stepDeadline);
        if (wholeEnd && (!end || *wholeEnd < *end))
            end = wholeEnd;
        if (!end)
            m_state->changed.wait(lock, news);
        else if (!m_state->changed.wait_until(lock, *end, news))
            break;
        if (m_state->finished)
            return true;
    }
    m_state->ended = true;
    return false;
}

std::size_t CallLink::steps() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->steps;
}

// What the chain's thread and its owner share; the thread keeps it alive for as long as it runs.
struct SerialChain::Shared
{
    std::mutex mutex;
    std::condition_variable wake; // a job was posted, or the chain is gone
    std::condition_variable idle; // the last job posted has run
    std::deque<std::function<void()>> jobs;
    bool started = false; // the chain's thread runs
    bool busy = false;    // and runs a job now
    bool ended = false;   // the chain is gone: no more jobs

    // Queues a job, starting the chain's thread with the first.
    void enqueue(const std::shared_ptr<Shared>& self, std::function<void()> job)
    {
        const std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        if (!std::exchange(started, true))
            runDetached([self] { self->run(); });
        wake.notify_one();
    }

    // Runs the jobs in turn as they come, until the chain is gone.
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !jobs.empty() || ended; });
            if (jobs.empty())
                return;
            const std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            job();
            lock.lock();
            busy = false;
            if (jobs.empty())
                idle.notify_all();
        }
    }
};

void CallLink::start(std::function<void()> work, SerialChain* chain) const
{
    if (chain)
        chain->m_shared->enqueue(chain->m_shared, std::move(work));
    else
        runDetached(std::move(work));
}

SerialChain::SerialChain() : m_shared(std::make_shared<Shared>()) {}

SerialChain::~SerialChain()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.clear();
    m_shared->ended = true;
    m_shared->wake.notify_all();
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
