// SPDX-License-Identifier: GPL-3.0-or-later
// Times the opening of a file dialog whose start directory lies 3, 1000 or 2000 folders deep: the
// directory list shows every folder above it, and the drive is learnt from the mounts on the path.
#include "ui/filelists.h"
#include "ui/mainwindow.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quilmet;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_dialogdepth: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

double median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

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

// Tells when the file list has painted for the first time.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// Opens the save dialog from the main window's button with path as the start directory, as a user
// does, and returns the milliseconds until its file list has painted; then closes it.
double openDialog(MainWindow& window, const QString& path)
{
    if (!QDir::setCurrent(path))
        fail("chdir");
    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton*>(u"save"_s)->click();
    QWidget* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        dialog = top->objectName() == u"filesave"_s && top->isVisible() ? top : dialog;
    if (!dialog)
        fail("the save dialog did not open");
    PaintWatch watch;
    dialog->findChild<FileList*>(u"File1"_s)->viewport()->installEventFilter(&watch);
    while (!watch.painted)
        QApplication::processEvents();
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return milliseconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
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
