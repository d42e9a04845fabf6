// SPDX-License-Identifier: GPL-3.0-or-later
// Times the opening of the save dialog on a folder of 10 files against the least a dialog of the
// toolkit costs: a bare QDialog of the same size holding a QListWidget of the same 10 names, shown
// until the list has painted them. The two open in turns, so that the machine's load falls alike.
#include "dialogopening.h"

#include <cstdio>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::bench;

namespace {

// Tells when a widget has painted.
class PaintSeen : public QObject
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

// The floor: a bare dialog with a list of the names, brought to the front as the program brings a
// window there (shown, raised, activated), from its making until the list has painted.
double openBareDialog(const QStringList& names)
{
    QElapsedTimer timer;
    timer.start();
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(401, 348);
    auto* list = new QListWidget(dialog);
    list->setGeometry(184, 48, 193, 198);
    list->addItems(names);
    PaintSeen watch;
    list->viewport()->installEventFilter(&watch);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    while (!watch.painted)
        QApplication::processEvents();
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    list->viewport()->removeEventFilter(&watch);
    closeDialog(dialog);
    QApplication::processEvents();
    return milliseconds;
}

} // namespace

int main(int argc, char** argv)
{
    chooseOffscreen();
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 201;
    const QTemporaryDir temp(QDir::current().filePath(u"bench-smalldialog-XXXXXX"_s));
    if (!temp.isValid())
        fail("making the benchmark's folder");
    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names.append(u"tally-%1.txt"_s.arg(i * 7919 % 1000003));
        QFile file(temp.filePath(names.back()));
        if (!file.open(QIODevice::WriteOnly))
            fail("making the files");
    }
    names.sort();
    const QString home = QDir::currentPath();
    enterFolder(temp.path());

    MainWindow window;
    showSettled(window);
    // The first openings load the style's icons and fonts: they are left out of the figures.
    timedOpening(window);
    openBareDialog(names);

    std::vector<double> dialog, bare, ratio;
    for (int i = 0; i < repetitions; ++i) {
        const bool dialogFirst = i % 2 == 0;
        const double first = dialogFirst ? timedOpening(window) : openBareDialog(names);
        const double second = dialogFirst ? openBareDialog(names) : timedOpening(window);
        dialog.push_back(dialogFirst ? first : second);
        bare.push_back(dialogFirst ? second : first);
        ratio.push_back(dialog.back() / bare.back());
    }
    std::printf("| Platform | save dialog, 10 files | bare QDialog with a QListWidget | ratio "
                "|\n|---|---|---|---|\n");
    std::printf("| %s | %.3f ms | %.3f ms | %.2f× |\n", qPrintable(QGuiApplication::platformName()),
                median(dialog), median(bare), median(ratio));
    QDir::setCurrent(home);
    return 0;
}
