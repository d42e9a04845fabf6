// SPDX-License-Identifier: GPL-3.0-or-later
// Calls made off the calling thread: answered, let go at their deadline, never queued behind a
// stuck one, and waited for with the caller's events running, or not, as asked.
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

QTEST_GUILESS_MAIN(OffThreadTest)
#include "tst_offthread.moc"
