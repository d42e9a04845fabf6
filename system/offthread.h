// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the calling thread: every call a drive can hold runs on a thread of its own, started
// here, so that a stuck call holds that thread alone and no later call ever queues behind it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <utility>

namespace quilmet {

// Starts work on a new thread that nothing waits to join: a thread held in the kernel by a drive
// that never answers is let go, keeps the program from ending no more than it holds anything of
// the caller's, and no later call ever queues behind it. Every other way off the thread below
// starts its threads here.
void runDetached(std::function<void()> work);

// A way back to the thread of an object for work running off it, for as long as the object lives.
class Replies
{
public:
    // Takes the replies for context; made on context's thread.
    explicit Replies(QObject* context);

    // Runs reply on the context's thread from its event loop, unless the context is gone by then;
    // any thread may call it.
    void post(std::function<void()> reply) const;

private:
    struct Target;
    std::shared_ptr<Target> m_target;
};

// Runs work on a thread of its own and hands its result to done on context's thread, from its
// event loop: with nothing when the deadline comes first, the late result being dropped. done is
// never called once context is gone, nor when the program ends first.
template <typename Result>
void callOffThread(QObject* context, std::function<Result()> work, std::chrono::milliseconds deadline,
                   std::function<void(std::optional<Result>)> done)
{
    // Both ends run on context's thread: whichever comes first answers.
    auto pending = std::make_shared<std::function<void(std::optional<Result>)>>(std::move(done));
    const auto answer = [pending](std::optional<Result> result) {
        if (auto call = std::exchange(*pending, nullptr))
            call(std::move(result));
    };
    QTimer::singleShot(deadline, context, [answer] { answer(std::nullopt); });
    runDetached([replies = Replies(context), work = std::move(work), answer] {
        auto result = std::make_shared<Result>(work());
        replies.post([answer, result] { answer(std::move(*result)); });
    });
}

// How a caller waits for a call made off its thread.
enum class Waiting {
    Blocked,       // the thread sleeps until the answer or the deadline (a worker thread)
    RunningEvents, // the thread's events run meanwhile, so that its windows stay responsive
};

// How a wait ended.
enum class Answer {
    Given,     // the call has answered
    TimedOut,  // the deadline came first; the call is let go
    Abandoned, // the program is ending; the call is let go
};

namespace detail {

// What the caller and the thread of one call share; either may outlive the other.
class CallState
{
public:
    // Marks the call answered and wakes its caller.
    void finish();
    Answer wait(std::chrono::milliseconds deadline, Waiting waiting, const std::function<void()>& onSlow);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared = makeShared();
    static std::shared_ptr<Shared> makeShared();
};

} // namespace detail

// One call made off the calling thread and waited for; its result is taken once it has answered.
template <typename Result> class OffThreadCall
{
public:
    explicit OffThreadCall(std::function<Result()> work) : m_state(std::make_shared<State>())
    {
        runDetached([state = m_state, work = std::move(work)] {
            state->result = work();
            state->call.finish();
        });
    }

    // Waits for the answer until the deadline; may be called again after a wait that timed out. A
    // call that answers within a moment, as a local disk does, is taken before any event runs;
    // onSlow is called when the events are about to run.
    Answer wait(std::chrono::milliseconds deadline, Waiting waiting, const std::function<void()>& onSlow = {})
    {
        return m_state->call.wait(deadline, waiting, onSlow);
    }

    // Returns the result of a call that has answered.
    Result take() { return std::move(*m_state->result); }

private:
    struct State
    {
        detail::CallState call;
        std::optional<Result> result;
    };
    std::shared_ptr<State> m_state;
};

// Makes a call off the calling thread and waits for it; returns its result, or nothing with the
// reason when the call is let go.
template <typename Result>
std::pair<std::optional<Result>, Answer> callOffThread(std::function<Result()> work,
                                                       std::chrono::milliseconds deadline, Waiting waiting,
                                                       const std::function<void()>& onSlow = {})
{
    OffThreadCall<Result> call(std::move(work));
    const Answer answer = call.wait(deadline, waiting, onSlow);
    if (answer != Answer::Given)
        return {std::nullopt, answer};
    return {call.take(), answer};
}

// Jobs that must run one after another, such as the writes of one file: each starts once the one
// before it has ended, on the chain's one thread, started with runDetached at the first job. The
// thread sleeps between jobs, which costs no call of the system's and spares a write the start of a
// thread, and ends with the chain. A job that a drive holds holds the jobs behind it in its chain,
// and nothing else. A job that never returns keeps its thread past this object: the process ends
// without it.
class SerialChain
{
public:
    SerialChain();
    // Drops the jobs not yet started; the done calls of those running no longer come.
    ~SerialChain();
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    // Queues job behind those posted before it; once it has run, done runs on the caller's thread
    // from its event loop, unless this object is gone by then.
    void post(std::function<void()> job, std::function<void()> done = {});

    // Waits until every job posted so far has run, or until the deadline; returns whether they all ran.
    bool waitForIdle(QDeadlineTimer deadline);

private:
    struct Shared;
    std::unique_ptr<QObject> m_receiver; // takes the done calls on the caller's thread
    std::shared_ptr<Shared> m_shared;
};

} // namespace quilmet
