// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the calling thread, with its deadlines and its cancelling. A call runs on a thread that no
// other call uses meanwhile (one that an earlier call has left idle, or a new one), so that a call a
// drive holds holds that thread alone and no other call waits behind it; calls that must keep their
// order (the writes of one file) are given a chain, and each of those waits for the one before it
// in its chain, and for nothing else.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <utility>

namespace quilmet {

// A deadline that never comes, for a call whose answer is waited for however long it takes.
inline constexpr std::chrono::milliseconds noDeadline = std::chrono::milliseconds::max();

class CallLink;
class SerialChain;
template <typename Result> struct Waited;

// Runs work off the thread (behind the earlier calls of chain, if one is given) and hands its result
// to done on context's thread, from its event loop; with nothing when the deadline comes first, the
// late result being dropped. done is never called once the call is cancelled or context is gone; a
// call that nobody answers has no context. Returns the call, to cancel it.
template <typename Result>
CallLink callOffThread(QObject* context, std::function<Result(const CallLink&)> work,
                       std::chrono::milliseconds deadline, std::function<void(std::optional<Result>)> done,
                       SerialChain* chain = nullptr);

// Runs work off the thread and blocks until it answers: for a worker thread, which has no events to
// run. The call is let go when the whole takes longer than deadline, or the work takes longer than
// stepDeadline between the steps it tells.
template <typename Result>
Waited<Result> waitOffThread(std::function<Result(const CallLink&)> work, std::chrono::milliseconds deadline,
                             std::chrono::milliseconds stepDeadline = noDeadline);

// One call made off its caller's thread, as its caller and its work share it; copies are the same call.
class CallLink
{
public:
    // Makes a link that belongs to no call, which counts as cancelled: cancelling it does nothing.
    CallLink();

    // Returns whether the answer is no longer wanted (the call was cancelled, answered at its
    // deadline, or its caller is gone): the work may stop.
    bool cancelled() const;

    // Runs reply on the caller's thread from its event loop, unless the answer is no longer wanted
    // by then; any thread may call it.
    void post(std::function<void()> reply) const;

    // Tells a caller that waits with a deadline for each step that the work has taken one.
    void step() const;

    // Takes the answer back, on the caller's thread: nothing of the call reaches the caller any more.
    void cancel() const;

private:
    template <typename Result>
    friend CallLink callOffThread(QObject*, std::function<Result(const CallLink&)>, std::chrono::milliseconds,
                                  std::function<void(std::optional<Result>)>, SerialChain*);
    template <typename Result>
    friend Waited<Result> waitOffThread(std::function<Result(const CallLink&)>, std::chrono::milliseconds,
                                        std::chrono::milliseconds);

    struct State;
    explicit CallLink(QObject* context);
    // Runs work off the thread, on the chain's thread if one is given.
    void start(std::function<void()> work, SerialChain* chain) const;
    // Ends the call on the caller's thread: returns whether this is its first end, the answer's.
    bool end() const;
    // For a caller that blocks: marks the call answered, and waits for it or a deadline.
    void finish() const;
    bool wait(std::chrono::milliseconds deadline, std::chrono::milliseconds stepDeadline) const;
    std::size_t steps() const;

    std::shared_ptr<State> m_state;
};

template <typename Result>
CallLink callOffThread(QObject* context, std::function<Result(const CallLink&)> work,
                       std::chrono::milliseconds deadline, std::function<void(std::optional<Result>)> done,
                       SerialChain* chain)
{
    const CallLink link(context);
    // The answer and the deadline both come on context's thread: the first ends the call.
    auto answer = std::make_shared<std::function<void(std::optional<Result>)>>(std::move(done));
    if (deadline != noDeadline) {
        QTimer::singleShot(deadline, context, [link, answer] {
            if (link.end() && *answer)
                (*answer)(std::nullopt);
        });
    }
    link.start(
        [link, work = std::move(work), answer] {
            auto result = std::make_shared<Result>(work(link));
            link.post([link, answer, result] {
                if (link.end() && *answer)
                    (*answer)(std::move(*result));
            });
        },
        chain);
    return link;
}

// What a call waited for on a thread without events ended with.
template <typename Result> struct Waited
{
    std::optional<Result> result; // nothing when a deadline came first and the call was let go
    std::size_t steps = 0;        // the steps the work had told by then
};

template <typename Result>
Waited<Result> waitOffThread(std::function<Result(const CallLink&)> work, std::chrono::milliseconds deadline,
                             std::chrono::milliseconds stepDeadline)
{
    struct Shared
    {
        std::optional<Result> result;
    };
    const CallLink link(nullptr);
    auto shared = std::make_shared<Shared>();
    link.start(
        [link, shared, work = std::move(work)] {
            shared->result = work(link);
            link.finish();
        },
        nullptr);
    const bool answered = link.wait(deadline, stepDeadline);
    // A call let go may still write its result: it is left to it.
    return {answered ? std::move(shared->result) : std::nullopt, link.steps()};
}

// Calls that run one after another, such as the writes of one file: each starts once the one before
// it has ended, on the chain's one thread, when callOffThread is given the chain. The thread sleeps
// between calls, which spares a write the start of a thread, and ends with the chain. A call that a
// drive holds holds the calls behind it in its chain, and nothing else; one that never returns keeps
// its thread past this object, and the process ends without it.
class SerialChain
{
public:
    SerialChain();
    // Drops the calls not yet started.
    ~SerialChain();
    SerialChain(const SerialChain&) = delete;
    SerialChain& operator=(const SerialChain&) = delete;

    // Waits until every call given so far has run, or until the deadline; returns whether they all ran.
    bool waitForIdle(QDeadlineTimer deadline);

private:
    friend class CallLink;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quilmet
