// SPDX-License-Identifier: GPL-3.0-or-later
// Times the recovery copy's write against the durable writer alone, and a press on a character
// button with the copy kept against one without.
#include "recovery/recoverycopy.h"
#include "system/savefile.h"
#include "ui/mainwindow.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace quilmet;
using Clock = std::chrono::steady_clock;

namespace {

// The directory the benchmark writes in, made in the current directory and removed at the end.
const QTemporaryDir& benchDir()
{
    static const QTemporaryDir dir(u"bench-recovery-XXXXXX"_s);
    return dir;
}

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Changes one count, so that each write has new bytes to write.
void changeACount(int iteration)
{
    Module1::tally().adjustCount(0, iteration % 2 == 0 ? 1 : -1);
}

// A change written by the copy (the bytes built on this thread, handed to the copy's thread, its
// folder made if missing, the durable replace, the wait for its end) against the same bytes written
// by saveFile on this thread, the floor. In turns within each iteration, which goes first
// alternating, so that a slow spell of the disk falls on both.
void copyWriteAgainstWriter(benchmark::State& state)
{
    const QString folder = benchDir().filePath(u"quilmet"_s);
    RecoveryCopy copy(QDir::toNativeSeparators(folder), u"20261220-120000-000-1.txt"_s);
    const QString floorPath = benchDir().filePath(u"floor"_s);
    Clock::duration copyTime{};
    Clock::duration floorTime{};
    int iteration = 0;
    for (auto _ : state) {
        changeACount(iteration);
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((iteration % 2 == 0) == (turn == 0)) {
                if (!copy.flush(QDeadlineTimer(5000)))
                    state.SkipWithError("the copy's write did not end");
                copyTime += Clock::now() - start;
            } else {
                const QByteArray bytes = *stateFileBytes(Module1::tally().counts());
                if (saveFile(nativeName(floorPath), bytes))
                    state.SkipWithError("the writer failed");
                floorTime += Clock::now() - start;
            }
        }
        // The copy's answers to this thread, outside the timing.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        ++iteration;
    }
    state.counters["copy_us"] =
        benchmark::Counter(microseconds(copyTime), benchmark::Counter::kAvgIterations);
    state.counters["writer_us"] =
        benchmark::Counter(microseconds(floorTime), benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = microseconds(copyTime) / microseconds(floorTime);
}

// A left press on a character button delivered to the window, as the window system's event reaches
// it: the count changes and its label is set; with the copy kept, the copy's timer is started too
// (its write comes a second later from the event loop, which this loop doesn't run).
void press(benchmark::State& state, bool keepCopy)
{
    const QString folder = benchDir().filePath(u"pressed"_s);
    RecoveryCopy copy(QDir::toNativeSeparators(folder), u"20261220-120000-000-2.txt"_s);
    MainWindow window;
    if (keepCopy)
        window.setRecoveryCopy(&copy);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        state.SkipWithError("the window was not shown");
    auto* number = window.findChild<QPushButton*>(u"number_4"_s);
    int iteration = 0;
    for (auto _ : state) {
        QTest::mousePress(number, iteration % 2 == 0 ? Qt::LeftButton : Qt::RightButton);
        QTest::mouseRelease(number, iteration % 2 == 0 ? Qt::LeftButton : Qt::RightButton);
        ++iteration;
    }
}

} // namespace

BENCHMARK(copyWriteAgainstWriter)->UseRealTime();
BENCHMARK_CAPTURE(press, withoutCopy, false);
BENCHMARK_CAPTURE(press, withCopy, true);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
