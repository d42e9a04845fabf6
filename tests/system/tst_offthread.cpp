// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the calling thread: calls answered to their caller's thread, let go at their deadline or
// cancelled, never queued behind a stuck one; calls waited for on a worker thread with a deadline for
// the whole and for each step; and chains whose jobs keep their order.
#include "system/offthread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <thread>
#include <vector>

using namespace quilmet;
using namespace std::chrono_literals;

namespace {

// A gate that calls wait at until it is opened; it outlives a call that is let go.
class Gate
{
public:
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

class OffThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void answerComesToTheCallersThread_data();
    void answerComesToTheCallersThread();
    void noCallQueuesBehindAStuckOne();
    void cancelledCallTellsNothing();
    void contextGoneTakesNoAnswer();
    void repliesComeInTurnBeforeTheAnswer();
    void waitOnAWorkerLetsGoAtItsDeadlines_data();
    void waitOnAWorkerLetsGoAtItsDeadlines();
    void chainRunsItsJobsInTurn();
    void stuckJobHoldsItsChainAlone();
};

void OffThreadTest::answerComesToTheCallersThread_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("the call answers") << true;
    QTest::newRow("the deadline comes first") << false;
}

void OffThreadTest::answerComesToTheCallersThread()
{
    QFETCH(bool, answers);
    auto gate = std::make_shared<Gate>();
    if (answers)
        gate->open();
    const auto caller = std::this_thread::get_id();
    auto worker = std::make_shared<std::atomic<std::thread::id>>();
    QObject context;
    std::vector<std::optional<int>> told;
    std::thread::id toldOn;
    QElapsedTimer waited;
    waited.start();
    callOffThread<int>(
        &context,
        [gate, worker](const CallLink&) {
            *worker = std::this_thread::get_id();
            gate->pass();
            return 7;
        },
        answers ? 5s : 200ms,
        [&](std::optional<int> result) {
            told.push_back(result);
            toldOn = std::this_thread::get_id();
        });
    // Nothing is told before the caller's events run.
    QVERIFY(told.empty());
    QTRY_COMPARE(told.size(), std::size_t(1));
    QCOMPARE(told.front(), answers ? std::optional(7) : std::nullopt);
    QCOMPARE(toldOn, caller);
    QTRY_VERIFY(*worker != std::thread::id());
    QVERIFY(*worker != caller);
    if (!answers)
        QVERIFY2(waited.elapsed() >= 190, qPrintable(QString::number(waited.elapsed())));
    // A late answer is dropped.
    gate->open();
    QTest::qWait(50);
    QCOMPARE(told.size(), std::size_t(1));
}

void OffThreadTest::noCallQueuesBehindAStuckOne()
{
    auto gate = std::make_shared<Gate>();
    QObject context;
    bool stuckTold = false;
    callOffThread<int>(
        &context,
        [gate](const CallLink&) {
            gate->pass();
            return 1;
        },
        10s, [&](std::optional<int>) { stuckTold = true; });
    std::vector<int> told;
    for (int i = 0; i < 3; ++i)
        callOffThread<int>(
            &context, [i](const CallLink&) { return i; }, 5s,
            [&](std::optional<int> result) { told.push_back(result.value_or(-1)); });
    QTRY_COMPARE(told.size(), std::size_t(3));
    std::sort(told.begin(), told.end());
    QCOMPARE(told, (std::vector<int>{0, 1, 2}));
    QVERIFY(!stuckTold);
    gate->open();
    QTRY_VERIFY(stuckTold);
}

void OffThreadTest::cancelledCallTellsNothing()
{
    auto gate = std::make_shared<Gate>();
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    QObject context;
    bool told = false;
    bool replied = false;
    const CallLink call = callOffThread<int>(
        &context,
        [gate, sawCancel, &replied](const CallLink& link) {
            gate->pass();
            *sawCancel = link.cancelled();
            link.post([&replied] { replied = true; });
            return 1;
        },
        200ms, [&](std::optional<int>) { told = true; });
    QVERIFY(!call.cancelled());
    call.cancel();
    QVERIFY(call.cancelled());
    gate->open();
    QTRY_VERIFY(*sawCancel);
    QTest::qWait(400); // past the deadline too
    QVERIFY(!told);
    QVERIFY(!replied);
    // A link of no call cancels nothing.
    CallLink().cancel();
}

void OffThreadTest::contextGoneTakesNoAnswer()
{
    auto gate = std::make_shared<Gate>();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    bool told = false;
    {
        QObject context;
        callOffThread<int>(
            &context,
            [gate, returned, sawCancel](const CallLink& link) {
                gate->pass();
                *sawCancel = link.cancelled();
                *returned = true;
                return 1;
            },
            100ms, [&](std::optional<int>) { told = true; });
    }
    gate->open();
    QTRY_VERIFY(*returned);
    QVERIFY(*sawCancel);
    QTest::qWait(300); // past the deadline too
    QVERIFY(!told);
}

void OffThreadTest::repliesComeInTurnBeforeTheAnswer()
{
    QObject context;
    std::vector<int> heard;
    std::thread::id heardOn;
    callOffThread<int>(
        &context,
        [&heard, &heardOn](const CallLink& link) {
            for (int i = 0; i < 3; ++i)
                link.post([&heard, &heardOn, i] {
                    heard.push_back(i);
                    heardOn = std::this_thread::get_id();
                });
            return 3;
        },
        5s, [&](std::optional<int> result) { heard.push_back(result.value_or(-1)); });
    QTRY_COMPARE(heard, (std::vector<int>{0, 1, 2, 3}));
    QCOMPARE(heardOn, std::this_thread::get_id());
}

void OffThreadTest::waitOnAWorkerLetsGoAtItsDeadlines_data()
{
    QTest::addColumn<int>("stepMilliseconds"); // how long each of the work's five steps takes
    QTest::addColumn<int>("stuckAfter");       // the steps taken before the work sticks, -1 never
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("steps");
    // The step deadline is 150 ms, the whole 600 ms.
    QTest::newRow("quick steps: answered") << 10 << -1 << true << 5;
    QTest::newRow("steps within their deadline, past it together: answered") << 100 << -1 << true << 5;
    QTest::newRow("a step past its deadline: let go after the steps told") << 10 << 2 << false << 2;
    QTest::newRow("stuck at once") << 10 << 0 << false << 0;
}

void OffThreadTest::waitOnAWorkerLetsGoAtItsDeadlines()
{
    QFETCH(int, stepMilliseconds);
    QFETCH(int, stuckAfter);
    QFETCH(bool, answered);
    QFETCH(int, steps);
    auto gate = std::make_shared<Gate>();
    const auto caller = std::this_thread::get_id();
    QElapsedTimer waited;
    waited.start();
    const Waited<std::thread::id> outcome = waitOffThread<std::thread::id>(
        [=](const CallLink& link) {
            for (int i = 0; i < 5; ++i) {
                if (i == stuckAfter)
                    gate->pass();
                std::this_thread::sleep_for(std::chrono::milliseconds(stepMilliseconds));
                link.step();
            }
            return std::this_thread::get_id();
        },
        // Past the whole when the steps come in time; each within its own.
        answered ? 5s : 600ms, 150ms);
    QCOMPARE(outcome.result.has_value(), answered);
    if (answered)
        QVERIFY(*outcome.result != caller);
    QCOMPARE(int(outcome.steps), steps);
    if (!answered)
        QVERIFY2(waited.elapsed() < 590, qPrintable(QString::number(waited.elapsed())));
    gate->open();
}

void OffThreadTest::chainRunsItsJobsInTurn()
{
    const auto caller = std::this_thread::get_id();
    SerialChain chain;
    QObject context;
    // Each job takes a moment, so that jobs run side by side would interleave.
    auto order = std::make_shared<std::vector<int>>();
    auto orderMutex = std::make_shared<std::mutex>();
    std::vector<int> done;
    std::vector<std::thread::id> doneOn;
    for (int i = 0; i < 6; ++i) {
        const auto job = [i, order, orderMutex, caller] {
            std::this_thread::sleep_for(10ms);
            const std::lock_guard lock(*orderMutex);
            // Marked as the caller's own when it runs on the caller's thread.
            order->push_back(std::this_thread::get_id() == caller ? -1 : i);
        };
        const auto tell = [&, i] {
            done.push_back(i);
            doneOn.push_back(std::this_thread::get_id());
        };
        callOffThread<bool>(
            &context,
            [job](const CallLink&) {
                job();
                return true;
            },
            noDeadline, [tell](std::optional<bool>) { tell(); }, &chain);
    }
    QVERIFY(chain.waitForIdle(QDeadlineTimer(5000)));
    {
        const std::lock_guard lock(*orderMutex);
        QCOMPARE(*order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
    // The done calls come from the caller's events, in the same order.
    QTRY_COMPARE(done, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (const std::thread::id& id : doneOn)
        QCOMPARE(id, caller);
    // An idle chain takes jobs again.
    bool again = false;
    callOffThread<bool>(
        &context, [](const CallLink&) { return true; }, noDeadline,
        [&](std::optional<bool>) { again = true; }, &chain);
    QTRY_VERIFY(again);
}

void OffThreadTest::stuckJobHoldsItsChainAlone()
{
    auto gate = std::make_shared<Gate>();
    auto after = std::make_shared<std::atomic<bool>>(false);
    QObject context;
    {
        SerialChain stuck;
        callOffThread<bool>(
            &context,
            [gate](const CallLink&) {
                gate->pass();
                return true;
            },
            noDeadline, {}, &stuck);
        // A call behind the stuck job is answered at its deadline.
        std::vector<std::optional<bool>> behind;
        callOffThread<bool>(
            &context,
            [after](const CallLink&) {
                *after = true;
                return true;
            },
            100ms, [&](std::optional<bool> result) { behind.push_back(result); }, &stuck);
        QVERIFY(!stuck.waitForIdle(QDeadlineTimer(100)));
        QTRY_COMPARE(behind, (std::vector<std::optional<bool>>{std::nullopt}));
        QVERIFY(!*after);

        // Another chain, and a call, run meanwhile.
        SerialChain other;
        bool otherDone = false;
        callOffThread<bool>(
            &context, [](const CallLink&) { return true; }, noDeadline,
            [&](std::optional<bool>) { otherDone = true; }, &other);
        QVERIFY(other.waitForIdle(QDeadlineTimer(5000)));
        QTRY_VERIFY(otherDone);
        QVERIFY(waitOffThread<int>([](const CallLink&) { return 3; }, 5s).result);
    }
    // The chain gone, its job held is let go and the job behind it dropped.
    gate->open();
    QTest::qWait(50);
    QVERIFY(!*after);
}

QTEST_GUILESS_MAIN(OffThreadTest)
#include "tst_offthread.moc"
