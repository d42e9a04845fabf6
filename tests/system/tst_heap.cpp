// SPDX-License-Identifier: GPL-3.0-or-later
// The heap hands back to the system what the program freed, as the names of a large listing are
// when a dialog closes, whichever thread made them, measured in the process's own resident memory.
#include "system/heap.h"
#include "system/offthread.h"

#include <cstdlib>
#include <cstring>
#include <QFile>
#include <QTest>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quilmet;
using namespace Qt::StringLiterals;

namespace {

// Returns the process's resident memory in bytes.
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

class HeapTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freedNamesAreGivenBack_data();
    void freedNamesAreGivenBack();
};

void HeapTest::initTestCase()
{
    // As the program does before its first thread.
    useOneHeap();
}

void HeapTest::freedNamesAreGivenBack_data()
{
    QTest::addColumn<int>("madeOn");
    QTest::newRow("made on this thread") << 0;
    // As a listing is read off the UI thread and freed with the dialog on it.
    QTest::newRow("made off the thread") << 1;
    QTest::newRow("made on a thread that has ended since") << 2;
}

void HeapTest::freedNamesAreGivenBack()
{
    QFETCH(int, madeOn);
    // Small blocks, as the names of a folder of 400,000 files; one more above them keeps the heap
    // from giving back its end by itself, so that only a trim returns the pages in the middle.
    constexpr std::size_t count = 400000;
    constexpr std::size_t size = 64;
    const auto make = [](const CallLink&) {
        // Grown as a listing grows its list, which moves it to larger blocks as it goes.
        std::vector<char*> names;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(static_cast<char*>(std::malloc(size)));
            std::memset(names.back(), 'n', size);
        }
        char* const above = static_cast<char*>(std::malloc(size));
        std::memset(above, 'a', size);
        return std::pair{names, above};
    };
    using Made = std::pair<std::vector<char*>, char*>;
    Made made;
    if (madeOn == 0) {
        made = make(CallLink());
    } else if (madeOn == 1) {
        made = *waitOffThread<Made>(make, noDeadline).result;
    } else {
        std::thread maker([&] { made = make(CallLink()); });
        maker.join();
    }
    const auto& [names, above] = made;
    const qint64 held = residentBytes();
    for (char* name : names)
        std::free(name);
    const qint64 freed = residentBytes();
    trimFreedMemory();
    const qint64 trimmed = residentBytes();
    std::free(above);

    const qint64 given = qint64(count * size);
    QVERIFY2(held > 0 && freed > 0 && trimmed > 0, "no resident figure");
    // Freeing alone keeps the pages; the trim gives at least half of them back.
    QVERIFY2(held - freed < given / 2, qPrintable(u"free alone gave back %1 bytes"_s.arg(held - freed)));
    QVERIFY2(freed - trimmed > given / 2,
             qPrintable(u"the trim gave back %1 of %2 bytes freed"_s.arg(freed - trimmed).arg(given)));
}

QTEST_APPLESS_MAIN(HeapTest)
#include "tst_heap.moc"
