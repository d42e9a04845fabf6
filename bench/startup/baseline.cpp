// The least Qt Widgets program with a window like the main window: the baseline of the start-up benchmark.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("baseline"));
    window.menuBar()->addMenu(QStringLiteral("Menu"))->addAction(QStringLiteral("Item"));
    window.setCentralWidget(new QWidget);
    window.resize(670, 411 + window.menuBar()->sizeHint().height());
    window.show();
    return QApplication::exec();
}
