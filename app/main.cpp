// Starts the program with its main window.
#include "ui/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    quilmet::MainWindow window;
    window.show();
    return QApplication::exec();
}
