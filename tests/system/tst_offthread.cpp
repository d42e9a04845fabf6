// SPDX-License-Identifier: GPL-3.0-or-later
// Work off the calling thread: calls answered, let go at their deadline, never queued behind a stuck
// one, waited for with the caller's events running, or not, as asked, or answered to an object's
// thread; and chains whose jobs keep their order.
#include "system/offthread.h"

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

Q_DECLARE_METATYPE(quilmet::Waiting)
Q_DECLARE_METATYPE(quilmet::Answer)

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
    void callAnswersFromAThreadOfItsOwn_data();
    void callAnswersFromAThreadOfItsOwn();
    void callPastItsDeadlineIsLetGo_data();
    void callPastItsDeadlineIsLetGo();
    void noCallQueuesBehindAStuckOne();
    void eventsRunOnlyWhenAsked_data();
    void eventsRunOnlyWhenAsked();
    void endingTheProgramAbandonsTheWait();
    void answerComesToTheContextsThread_data();
    void answerComesToTheContextsThread();
    void contextGoneTakesNoAnswer();
    void chainRunsItsJobsInTurn();
    void stuckJobHoldsItsChainAlone();

private:
    static void addWaitings();
};

void OffThreadTest::addWaitings()
{
    QTest::addColumn<Waiting>("waiting");
    QTest::newRow("blocked") << Waiting::Blocked;
    QTest::newRow("running events") << Waiting::RunningEvents;
}

void OffThreadTest::callAnswersFromAThreadOfItsOwn_data()
{
    addWaitings();
}

void OffThreadTest::callAnswersFromAThreadOfItsOwn()
{
    QFETCH(Waiting, waiting);
    const auto caller = std::this_thread::get_id();
    const auto [result, answer] =
        callOffThread<std::thread::id>([] { return std::this_thread::get_id(); }, 5s, waiting);
    QCOMPARE(answer, Answer::Given);
    QVERIFY(result);
    QVERIFY(*result != caller);
}

void OffThreadTest::callPastItsDeadlineIsLetGo_data()
{
    addWaitings();
}

void OffThreadTest::callPastItsDeadlineIsLetGo()
{
    QFETCH(Waiting, waiting);
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer waited;
    waited.start();
    const auto [result, answer] = callOffThread<int>(
        [gate, finished] {
            gate->pass();
            *finished = true;
            return 1;
        },
        200ms, waiting);
    QCOMPARE(answer, Answer::TimedOut);
    QVERIFY(!result);
    QVERIFY2(waited.elapsed() >= 190, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!*finished);
    // The thread let go ends by itself once its call returns.
    gate->open();
    QTRY_VERIFY(*finished);
}

void OffThreadTest::noCallQueuesBehindAStuckOne()
{
    auto gate = std::make_shared<Gate>();
    const auto stuck = callOffThread<int>(
        [gate] {
            gate->pass();
            return 1;
        },
        50ms, Waiting::Blocked);
    QCOMPARE(stuck.second, Answer::TimedOut);
    for (int i = 0; i < 3; ++i) {
        const auto [result, answer] = callOffThread<int>([i] { return i; }, 5s, Waiting::RunningEvents);
        QCOMPARE(answer, Answer::Given);
        QCOMPARE(*result, i);
    }
    gate->open();
}

void OffThreadTest::eventsRunOnlyWhenAsked_data()
{
    QTest::addColumn<Waiting>("waiting");
    QTest::addColumn<Answer>("expected");
    QTest::newRow("blocked: the timer waits, the call with it") << Waiting::Blocked << Answer::TimedOut;
    QTest::newRow("running events: the timer frees the call") << Waiting::RunningEvents << Answer::Given;
}

void OffThreadTest::eventsRunOnlyWhenAsked()
{
    QFETCH(Waiting, waiting);
    QFETCH(Answer, expected);
    // The call answers only once a timer of the caller's thread has fired.
    auto gate = std::make_shared<Gate>();
    QObject context;
    QTimer::singleShot(50, &context, [gate] { gate->open(); });
    bool slow = false;
    const auto [result, answer] = callOffThread<int>(
        [gate] {
            gate->pass();
            return 7;
        },
        1s, waiting, [&slow] { slow = true; });
    QCOMPARE(answer, expected);
    QCOMPARE(result.has_value(), expected == Answer::Given);
    // The caller is told before its events run, so that it can show it waits.
    QCOMPARE(slow, waiting == Waiting::RunningEvents);
    gate->open();
}

void OffThreadTest::endingTheProgramAbandonsTheWait()
{
    auto gate = std::make_shared<Gate>();
    Answer answer = Answer::Given;
    QElapsedTimer waited;
    QTimer::singleShot(0, this, [&] {
        waited.start();
        QTimer::singleShot(50, this, [] { QCoreApplication::exit(0); });
        answer = callOffThread<int>(
                     [gate] {
                         gate->pass();
                         return 1;
                     },
                     10s, Waiting::RunningEvents)
                     .second;
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(answer, Answer::Abandoned);
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    gate->open();
}

void OffThreadTest::answerComesToTheContextsThread_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("the call answers") << true;
    QTest::newRow("the deadline comes first") << false;
}

void OffThreadTest::answerComesToTheContextsThread()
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
    callOffThread<int>(
        &context,
        [gate, worker] {
            *worker = std::this_thread::get_id();
            gate->pass();
            return 7;
        },
        answers ? 5s : 100ms,
        [&](std::optional<int> result) {
            told.push_back(result);
            toldOn = std::this_thread::get_id();
        });
    // Nothing is told before the caller's events run.
    QVERIFY(told.empty());
    QTRY_COMPARE(told.size(), std::size_t(1));
    QCOMPARE(told.front(), answers ? std::optional(7) : std::nullopt);
    QCOMPARE(toldOn, caller);
    QVERIFY(*worker != caller);
    // A late answer is dropped.
    gate->open();
    QTest::qWait(50);
    QCOMPARE(told.size(), std::size_t(1));
}

void OffThreadTest::contextGoneTakesNoAnswer()
{
    auto gate = std::make_shared<Gate>();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    bool told = false;
    {
        QObject context;
        callOffThread<int>(
            &context,
            [gate, returned] {
                gate->pass();
                *returned = true;
                return 1;
            },
            100ms, [&](std::optional<int>) { told = true; });
    }
    gate->open();
    QTRY_VERIFY(*returned);
    QTest::qWait(300); // past the deadline too
    QVERIFY(!told);
}

void OffThreadTest::chainRunsItsJobsInTurn()
{
    const auto caller = std::this_thread::get_id();
    SerialChain chain;
    // Each job takes a moment, so that jobs run side by side would interleave.
    auto order = std::make_shared<std::vector<int>>();
    auto orderMutex = std::make_shared<std::mutex>();
    std::vector<int> done;
    std::vector<std::thread::id> doneOn;
    for (int i = 0; i < 5; ++i) {
        chain.post(
            [i, order, orderMutex, caller] {
                std::this_thread::sleep_for(10ms);
                const std::lock_guard lock(*orderMutex);
                // Marked as the caller's own when it runs on the caller's thread.
                order->push_back(std::this_thread::get_id() == caller ? -1 : i);
            },
            [&, i] {
                done.push_back(i);
                doneOn.push_back(std::this_thread::get_id());
            });
    }
    QVERIFY(chain.waitForIdle(QDeadlineTimer(5000)));
    {
        const std::lock_guard lock(*orderMutex);
        QCOMPARE(*order, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    // The done calls come from the caller's events, in the same order.
    QTRY_COMPARE(done, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const std::thread::id& id : doneOn)
        QCOMPARE(id, caller);
    // An idle chain takes jobs again.
    bool again = false;
    chain.post([] {}, [&] { again = true; });
    QTRY_VERIFY(again);
}

void OffThreadTest::stuckJobHoldsItsChainAlone()
{
    auto gate = std::make_shared<Gate>();
    auto after = std::make_shared<std::atomic<bool>>(false);
    {
        SerialChain stuck;
        stuck.post([gate] { gate->pass(); });
        stuck.post([after] { *after = true; });
        QVERIFY(!stuck.waitForIdle(QDeadlineTimer(100)));
        QVERIFY(!*after);

        // Another chain, and a call, run meanwhile.
        SerialChain other;
        bool otherDone = false;
        other.post([] {}, [&] { otherDone = true; });
        QVERIFY(other.waitForIdle(QDeadlineTimer(5000)));
        QTRY_VERIFY(otherDone);
        QCOMPARE(callOffThread<int>([] { return 3; }, 5s, Waiting::Blocked).second, Answer::Given);
    }
    // The chain gone, its job held is let go and the job behind it dropped.
    gate->open();
    QTest::qWait(50);
    QVERIFY(!*after);
}

QTEST_GUILESS_MAIN(OffThreadTest)
#include "tst_offthread.moc"
