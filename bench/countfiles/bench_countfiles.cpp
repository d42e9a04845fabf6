// SPDX-License-Identifier: GPL-3.0-or-later
// Times the count files against the least the system needs: the same durable replace by hand (with
// a named temporary file, and by the writer's own steps), the same write in place by hand (in one
// write, and in the writer's own steps), a plain read.
#include "countfiles/countfiles.h"
#include "system/savefile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace quilmet;

namespace {

using BytesOf = std::optional<QByteArray> (*)(const CountTable&);

// A table with counts of every width, as a tally in use holds.
CountTable typicalCounts()
{
    CountTable counts{};
    for (int i = 0; i < cellCount; ++i)
        counts[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    return counts;
}

// The directory the benchmark writes in, made in the current directory and removed at the end.
const QTemporaryDir& benchDir()
{
    static const QTemporaryDir dir(u"bench-countfiles-XXXXXX"_s);
    return dir;
}

void failUnless(benchmark::State& state, bool ok, const char* what)
{
    if (!ok)
        state.SkipWithError(what);
}

// Runs the writer's step and the floor's in turns within each iteration (which goes first
// alternates), so that a slow spell of the disk falls on both; reports each one's mean time and the
// ratio of their sums. A step returns whether it succeeded.
template <typename Writer, typename Floor>
void timeInTurns(benchmark::State& state, Writer writer, const char* writerFailed, Floor floor,
                 const char* floorFailed)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration writerTime{};
    Clock::duration floorTime{};
    bool writerFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if (writerFirst == (turn == 0)) {
                failUnless(state, writer(), writerFailed);
                writerTime += Clock::now() - start;
            } else {
                failUnless(state, floor(), floorFailed);
                floorTime += Clock::now() - start;
            }
        }
        writerFirst = !writerFirst;
    }
    const auto microseconds = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    state.counters["writer_us"] =
        benchmark::Counter(microseconds(writerTime), benchmark::Counter::kAvgIterations);
    state.counters["floor_us"] =
        benchmark::Counter(microseconds(floorTime), benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = microseconds(writerTime) / microseconds(floorTime);
}

// The floor: the writer's steps by hand, each the least the system needs. A temporary file made
// anew beside the target, the bytes written, synced, closed and renamed over the target, then the
// folder synced. Returns whether every step succeeded.
bool replaceByHand(const QByteArray& folder, const QByteArray& bytes)
{
    constexpr char temporary[] = ".quilmet-floor0.tmp";
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && ::write(fd, bytes.constData(), bytes.size()) == bytes.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(directory, temporary, directory, "floor") == 0 && ::fsync(directory) == 0;
    return ::close(directory) == 0 && ok;
}

// The floor by the writer's own steps: a nameless new file (O_TMPFILE), the bytes written, synced,
// given a temporary name (linkat) and closed, renamed over the target, the folder synced. Returns
// whether every step succeeded.
bool namelessReplaceByHand(const QByteArray& folder, const QByteArray& bytes)
{
    constexpr char temporary[] = ".quilmet-floor1.tmp";
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && ::write(fd, bytes.constData(), bytes.size()) == bytes.size() && ::fsync(fd) == 0 &&
              ::linkat(fd, "", directory, temporary, AT_EMPTY_PATH) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::renameat(directory, temporary, directory, "floor-nameless") == 0 && ::fsync(directory) == 0;
    return ::close(directory) == 0 && ok;
}

// A floor of the replace.
using ReplaceFloor = bool (*)(const QByteArray& folder, const QByteArray& bytes);

// Writes the file's bytes through the program's writer over the previous one, and the floor the
// same bytes over its own (building the bytes is timed apart, in bytesOnly), in turns.
void writerAgainstFloor(benchmark::State& state, BytesOf bytesOf, ReplaceFloor floor)
{
    Module1::tally().replaceCounts(typicalCounts());
    const QString path = benchDir().filePath(u"written"_s);
    const QByteArray folder = QFile::encodeName(benchDir().path());
    const QByteArray bytes = *bytesOf(typicalCounts());
    timeInTurns(
        state, [&] { return !saveFile(nativeName(path), bytes); }, "write failed",
        [&] { return floor(folder, bytes); }, "durable replace by hand failed");
}

// The floor of a write in place: the file opened without truncating, the bytes written from its
// start, cut to their length, synced and closed. Returns whether every step succeeded.
bool writeOverByHand(const QByteArray& file, const QByteArray& bytes)
{
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::pwrite(fd, bytes.constData(), bytes.size(), 0) == bytes.size() &&
              ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// The floor by the writer's own steps of a write in place: a NUL for the first byte, synced, the
// rest, cut to their length, synced, the first byte, synced. Returns whether every step succeeded.
bool writeOverInStepsByHand(const QByteArray& file, const QByteArray& bytes)
{
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    const qsizetype rest = bytes.size() - 1;
    bool ok = fd >= 0 && ::pwrite(fd, "", 1, 0) == 1 && ::fsync(fd) == 0 &&
              ::pwrite(fd, bytes.constData() + 1, rest, 1) == rest && ::ftruncate(fd, bytes.size()) == 0 &&
              ::fsync(fd) == 0 && ::pwrite(fd, bytes.constData(), 1, 0) == 1 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// A floor of the write in place.
using InPlaceFloor = bool (*)(const QByteArray& file, const QByteArray& bytes);

// Writes the file's bytes through the program's writer over a file with a second name, which it
// writes over in place, and the floor the same bytes over its own such file, in turns as above.
void inPlaceWriterAgainstFloor(benchmark::State& state, BytesOf bytesOf, InPlaceFloor floor)
{
    const QByteArray bytes = *bytesOf(typicalCounts());
    const QString path = benchDir().filePath(u"shared"_s);
    const QByteArray floorFile = QFile::encodeName(benchDir().filePath(u"shared-floor"_s));
    // Each file gets a second name, so that no new file may stand in for it.
    for (const QByteArray& file : {QFile::encodeName(path), floorFile}) {
        QFile made(QFile::decodeName(file));
        const QByteArray other = file + "-other";
        ::unlink(other.constData());
        const bool written = made.open(QIODevice::WriteOnly) && made.write(bytes) == bytes.size();
        made.close();
        if (!written || ::link(file.constData(), other.constData()) != 0) {
            state.SkipWithError("the hard-linked files could not be made");
            return;
        }
    }
    timeInTurns(
        state, [&] { return !saveFile(nativeName(path), bytes); }, "write in place failed",
        [&] { return floor(floorFile, bytes); }, "write in place by hand failed");
}

// Writes good counts, then stretches the file sparsely behind them to size; made once, removed
// with the benchmark's directory.
QString stateFileOfSize(const QString& name, qint64 size)
{
    const QString path = benchDir().filePath(name);
    const QByteArray bytes = *stateFileBytes(CountTable{});
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.resize(std::max(size, qint64(bytes.size()))))
        std::abort();
    return path;
}

const QString& smallStateFile()
{
    static const QString path = stateFileOfSize(u"small"_s, 0);
    return path;
}

const QString& largeStateFile()
{
    static const QString path = stateFileOfSize(u"large"_s, qint64(1) << 30);
    return path;
}

void readState(benchmark::State& state, const QString& (*file)())
{
    const QString& path = file();
    for (auto _ : state)
        failUnless(state, !readStateFile(nativeName(path)), "read failed");
}

// Parses the values from memory: what a load costs beyond the system calls.
void parseStateFromMemory(benchmark::State& state)
{
    const QByteArray bytes = *stateFileBytes(CountTable{});
    for (auto _ : state) {
        const std::variant<CountTable, FileError> parsed = parseStateFile(bytes);
        failUnless(state, std::holds_alternative<CountTable>(parsed), "parse failed");
        benchmark::DoNotOptimize(parsed);
    }
}

// The floor of a read: open, one read of a piece, close.
void plainRead(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(smallStateFile());
    char piece[4096];
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, piece, sizeof piece));
        failUnless(state, ::close(fd) == 0, "plain read failed");
    }
}

void bytesOnly(benchmark::State& state, BytesOf bytesOf)
{
    const CountTable counts = typicalCounts();
    for (auto _ : state)
        benchmark::DoNotOptimize(bytesOf(counts));
}

} // namespace

BENCHMARK_CAPTURE(writerAgainstFloor, stateFile, stateFileBytes, replaceByHand)->UseRealTime();
BENCHMARK_CAPTURE(writerAgainstFloor, csvExport, csvExportBytes, replaceByHand)->UseRealTime();
BENCHMARK_CAPTURE(writerAgainstFloor, htmlExport, htmlExportBytes, replaceByHand)->UseRealTime();
BENCHMARK_CAPTURE(writerAgainstFloor, stateFileNameless, stateFileBytes, namelessReplaceByHand)
    ->UseRealTime();
BENCHMARK_CAPTURE(writerAgainstFloor, htmlExportNameless, htmlExportBytes, namelessReplaceByHand)
    ->UseRealTime();
BENCHMARK_CAPTURE(inPlaceWriterAgainstFloor, stateFile, stateFileBytes, writeOverByHand)->UseRealTime();
BENCHMARK_CAPTURE(inPlaceWriterAgainstFloor, htmlExport, htmlExportBytes, writeOverByHand)->UseRealTime();
BENCHMARK_CAPTURE(inPlaceWriterAgainstFloor, stateFileInSteps, stateFileBytes, writeOverInStepsByHand)
    ->UseRealTime();
BENCHMARK_CAPTURE(inPlaceWriterAgainstFloor, htmlExportInSteps, htmlExportBytes, writeOverInStepsByHand)
    ->UseRealTime();
BENCHMARK_CAPTURE(readState, readStateFile459Bytes, smallStateFile)->UseRealTime();
BENCHMARK(plainRead)->UseRealTime();
BENCHMARK_CAPTURE(readState, readStateFile1GiB, largeStateFile)->UseRealTime();
BENCHMARK(parseStateFromMemory);
BENCHMARK_CAPTURE(bytesOnly, stateFileBytes, stateFileBytes);
BENCHMARK_CAPTURE(bytesOnly, csvExportBytes, csvExportBytes);
BENCHMARK_CAPTURE(bytesOnly, htmlExportBytes, htmlExportBytes);

BENCHMARK_MAIN();
