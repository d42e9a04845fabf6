// SPDX-License-Identifier: GPL-3.0-or-later
// Times the opening of a file dialog and weighs what it holds, beside one readdir scan and sort.
#include "dialogopening.h"
#include "system/filesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::bench;

namespace {

// Returns the heap the process holds, in bytes, whatever malloc keeps of it in its arenas or maps.
double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// Returns a figure of /proc/self/status, in megabytes.
double statusMegabytes(const QByteArray& field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Makes a folder of count empty files with names of the length a collector gives them.
QString makeFolder(const QDir& parent, int count)
{
    const QString path = parent.filePath(u"files-%1"_s.arg(count));
    if (!QDir().mkpath(path))
        fail("mkdir");
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            QFile::encodeName(path) + "/tally-" + QByteArray::number(i * 7919 % 1000003) + ".txt";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("creating the files");
        ::close(fd);
    }
    return path;
}

// The floor: the names of a folder read with readdir and sorted, as `ls -f | sort` does.
double scanAndSort(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        fail("opendir");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return double(timer.nsecsElapsed()) / 1e6;
}

// The program's own reading of the folder, which the dialog's opening includes.
double readFolderOnly(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const auto entries = readFolder(QFile::encodeName(path));
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    // Freed only now: the opening keeps the names while it is open.
    if (!std::holds_alternative<FolderEntries>(entries))
        fail("readFolder");
    return milliseconds;
}

// What one opening of the save dialog cost.
struct Opening
{
    double milliseconds = 0;
    double heapHeld = 0; // bytes more while the dialog is open than before
    double heapLeft = 0; // bytes more after it has closed than before
};

// Opens the save dialog from the main window's button with path as the start directory, as a user
// does, until its file list has painted; then closes it.
Opening openDialog(MainWindow& window, const QString& path)
{
    enterFolder(path);
    const double before = heapInUse();
    Opening opening;
    QElapsedTimer timer;
    timer.start();
    QWidget* dialog = openSaveDialog(window);
    opening.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    opening.heapHeld = heapInUse() - before;

    closeDialog(dialog);
    // A few turns of the event loop, so that what the closed dialog does in them (it gives its
    // freed memory back) is done before the next opening is timed.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    opening.heapLeft = heapInUse() - before;
    return opening;
}

// Opens the save dialog on path once, as openDialog does, and prints the resident memory before the
// opening, while the dialog is open, once it has closed and been deleted, and after the event loop's
// next turn, in which a closed dialog gives back to the system the memory its lists freed.
void measureResident(MainWindow& window, const QString& path, const QString& label)
{
    enterFolder(path);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const double before = statusMegabytes("VmRSS");
    QWidget* dialog = openSaveDialog(window);
    const double open = statusMegabytes("VmRSS");
    closeDialog(dialog);
    const double closed = statusMegabytes("VmRSS");
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const double after = statusMegabytes("VmRSS");
    std::printf("| %s | %.1f MiB | %.1f MiB | %.1f MiB (%.2f×) | %.1f MiB (%.2f×) |\n", qPrintable(label),
                before, open, closed, closed / before, after, after / before);
    std::fflush(stdout);
}

// Two mount namespaces of the process's own, the same but for count small tmpfs file systems more in
// the second; the process moves between them to measure in turns.
class MountNamespaces
{
public:
    MountNamespaces(const QDir& parent, int count)
    {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_failure = std::strerror(errno);
            return;
        }
        m_plain = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (::unshare(CLONE_NEWNS) != 0)
            fail("unshare");
        for (int i = 0; i < count; ++i) {
            const QByteArray point = QFile::encodeName(parent.filePath(u"mount-%1"_s.arg(i)));
            if ((::mkdir(point.constData(), 0755) != 0 && errno != EEXIST) ||
                ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=16k") != 0)
                fail("mounting a tmpfs");
            m_points.append(point);
        }
        m_mounted = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        // A process with threads can't move between mount namespaces; then the rows run one after the other.
        m_canSwitch = enter(false) && enter(true);
    }
    ~MountNamespaces()
    {
        // Back where the mount points are plain folders, so that the benchmark's folder can go.
        if (!m_failure && !enter(false)) {
            for (const QByteArray& point : m_points)
                ::umount2(point.constData(), MNT_DETACH);
        }
        ::close(m_plain);
        ::close(m_mounted);
    }

    const char* failure() const { return m_failure; }
    bool canSwitch() const { return m_canSwitch; }
    // Moves the process; a thread of the dialog's that has answered may still be ending, and a
    // process with a second thread can't move: it is waited for, a second at most.
    bool enter(bool withMounts)
    {
        for (int tries = 0; tries < 1000; ++tries) {
            if (::setns(withMounts ? m_mounted : m_plain, CLONE_NEWNS) == 0)
                return true;
            if (errno != EINVAL)
                return false;
            ::usleep(1000);
        }
        return false;
    }

private:
    const char* m_failure = nullptr;
    int m_plain = -1;
    int m_mounted = -1;
    bool m_canSwitch = false;
    QByteArrayList m_points;
};

struct Row
{
    QString label;
    QString path;
    int repetitions;
};

void printHeader()
{
    std::printf("| Folder | floor: readdir + sort | `readFolder` | dialog opened and painted | ratio to the "
                "floor | heap "
                "held while open | heap left after closing |\n|---|---|---|---|---|---|---|\n");
}

// Runs the floor, the program's scan and the opening in turns, repetitions times, each in every
// namespace given (or in the present one), and prints the medians, one row for each namespace.
void measure(MainWindow& window, const Row& row, MountNamespaces* namespaces = nullptr)
{
    const int sides = namespaces ? 2 : 1;
    std::vector<double> floor[2], scan[2], open[2], ratio[2], held[2], left[2];
    for (int i = 0; i < row.repetitions; ++i) {
        for (int side = 0; side < sides; ++side) {
            if (namespaces && !namespaces->enter(side == 1))
                fail("setns");
            floor[side].push_back(scanAndSort(row.path));
            scan[side].push_back(readFolderOnly(row.path));
            const Opening opening = openDialog(window, row.path);
            open[side].push_back(opening.milliseconds);
            ratio[side].push_back(opening.milliseconds / floor[side].back());
            held[side].push_back(opening.heapHeld);
            left[side].push_back(opening.heapLeft);
        }
    }
    for (int side = 0; side < sides; ++side) {
        const QString label =
            namespaces ? row.label + (side ? u", 1000 mounts more"_s : u", no mount more"_s) : row.label;
        std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f× | %.2f MB | %.2f MB |\n", qPrintable(label),
                    median(floor[side]), median(scan[side]), median(open[side]), median(ratio[side]),
                    median(held[side]) / 1e6, median(left[side]) / 1e6);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    chooseOffscreen();
    QApplication app(argc, argv);
    // The number of tmpfs mounts to measure beside, 0 for none.
    const int mounts = argc > 1 ? std::atoi(argv[1]) : 1000;

    const QTemporaryDir temp(QDir::current().filePath(u"bench-dialog-XXXXXX"_s));
    if (!temp.isValid())
        fail("making the benchmark's folder");
    const QDir root(temp.path());
    const QString home = QDir::currentPath();
    std::fprintf(stderr, "bench_dialog: making the folders in %s\n", qPrintable(temp.path()));
    const Row rows[] = {
        {u"10 files"_s, makeFolder(root, 10), 41},
        {u"10,000 files"_s, makeFolder(root, 10000), 21},
        {u"100,000 files"_s, makeFolder(root, 100000), 11},
    };

    MainWindow window;
    showSettled(window);
    std::printf("the program with its main window shown: heap %.2f MB, resident %.1f MiB\n\n",
                heapInUse() / 1e6, statusMegabytes("VmRSS"));
    // The first opening loads the style's icons and fonts: it is left out of the figures.
    openDialog(window, rows[0].path);

    printHeader();
    for (const Row& row : rows)
        measure(window, row);

    if (mounts > 0) {
        MountNamespaces namespaces(root, mounts);
        if (namespaces.failure()) {
            std::fprintf(stderr, "bench_dialog: no private mount namespace (%s); no row with mounts\n",
                         namespaces.failure());
        } else {
            std::printf("\nthe same in turns beside %d tmpfs mounts more (%lld drives listed):\n\n", mounts,
                        static_cast<long long>(systemVolumes().size()));
            printHeader();
            for (const Row& row : rows) {
                if (namespaces.canSwitch()) {
                    measure(window, row, &namespaces);
                } else {
                    std::fprintf(stderr, "bench_dialog: the process can't move between namespaces: the rows "
                                         "beside the mounts run after those without\n");
                    measure(window, row);
                }
            }
        }
    }
    // A folder of a million files, made last and measured once: what the dialog's lists take of the
    // process's memory, and what it gives back when it closes.
    std::printf("\nresident memory around one opening of the save dialog (times the figure before it "
                "opened):\n\n| Folder | before opening | open | closed, deleted | a turn of the event loop "
                "later |\n|---|---|---|---|---|\n");
    measureResident(window, rows[2].path, u"100,000 files"_s);
    if (qEnvironmentVariableIsSet("BENCH_DIALOG_NO_MILLION")) {
        std::fprintf(stderr, "bench_dialog: BENCH_DIALOG_NO_MILLION set: no row of 1,000,000 files\n");
    } else {
        std::fprintf(stderr, "bench_dialog: making a folder of 1,000,000 files\n");
        measureResident(window, makeFolder(root, 1000000), u"1,000,000 files"_s);
    }
    std::printf("\nresident at the end, every dialog closed: %.1f MiB; peak of the whole run: %.1f MiB\n",
                statusMegabytes("VmRSS"), statusMegabytes("VmHWM"));
    QDir::setCurrent(home);
    return 0;
}
