// SPDX-License-Identifier: GPL-3.0-or-later
// Times the opening of a file dialog whose start directory lies 3, 1000 or 2000 folders deep: the
// directory list shows every folder above it, and the drive is learnt from the mounts on the path.
#include "dialogopening.h"

#include <cstdio>
#include <fcntl.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::bench;

namespace {

// Makes a chain of depth folders named "d" under parent, each made inside the one above it, and
// returns the deepest.
QString makeChain(const QString& parent, int depth)
{
    QString path = parent;
    int folder = ::open(QFile::encodeName(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth; ++i) {
        if (folder < 0 || ::mkdirat(folder, "d", 0755) != 0)
            fail("making the folders");
        const int below = ::openat(folder, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = below;
        path += u"/d"_s;
    }
    ::close(folder);
    return path;
}

// Opens the save dialog from the main window's button with path as the start directory, as a user
// does, and returns the milliseconds until its file list has painted; then closes it.
double openDialog(MainWindow& window, const QString& path)
{
    enterFolder(path);
    return timedOpening(window);
}

} // namespace

int main(int argc, char** argv)
{
    chooseOffscreen();
    QApplication app(argc, argv);
    // The deepest path must stay within PATH_MAX (4096 bytes), so the chains start in a short folder.
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 21;
    const QTemporaryDir temp(u"/tmp/qd-XXXXXX"_s);
    if (!temp.isValid())
        fail("making the benchmark's folder");
    const QString home = QDir::currentPath();
    const int depths[] = {3, 1000, 2000};
    std::vector<QString> paths;
    for (const int depth : depths) {
        const QString parent = temp.filePath(QString::number(depth));
        if (!QDir().mkdir(parent))
            fail("mkdir");
        paths.push_back(makeChain(parent, depth));
    }

    MainWindow window;
    showSettled(window);
    // The first opening loads the style's icons and fonts: it is left out of the figures.
    openDialog(window, paths[0]);

    // The depths in turns, so that a slow spell of the machine falls on all of them.
    std::vector<double> figures[std::size(depths)];
    for (int i = 0; i < repetitions; ++i) {
        for (std::size_t row = 0; row < std::size(depths); ++row)
            figures[row].push_back(openDialog(window, paths[row]));
    }
    std::printf(
        "| Depth of the start directory | dialog opened and painted | to 3 deep | to the row above |\n"
        "|---|---|---|---|\n");
    for (std::size_t row = 0; row < std::size(depths); ++row) {
        const double time = median(figures[row]);
        std::printf("| %d | %.2f ms | %.2f× | %s |\n", depths[row], time, time / median(figures[0]),
                    row ? qPrintable(u"%1×"_s.arg(time / median(figures[row - 1]), 0, 'f', 2)) : "–");
    }
    QDir::setCurrent(home);
    return 0;
}
