// SPDX-License-Identifier: GPL-3.0-or-later
// Calls that a drive can hold, each made on a thread of its own while its caller waits with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quilmet {

// Starts work on a new thread that nothing waits to join: a thread held in the kernel by a drive
// that never answers is let go, keeps the program from ending no more than it holds anything of
// the caller's, and no later call ever queues behind it.
void runDetached(std::function<void()> work);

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

// One call made off the calling thread; its result is taken once it has answered.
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

    // Waits for the answer until the deadline. A call that answers within a moment, as a local disk
    // does, is taken before any event runs; onSlow is called when the events are about to run.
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

} // namespace quilmet
