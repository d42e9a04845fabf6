// SPDX-License-Identifier: GPL-3.0-or-later
// The least Qt Widgets program with a window like the main window, a line of Japanese text in the
// Gothic face on a light grey client area: the baseline of the start-up benchmark.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("baseline"));
    window.menuBar()->addMenu(QStringLiteral("Menu"))->addAction(QStringLiteral("Item"));
    auto* client = new QWidget;
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    auto* text = new QLabel(QStringLiteral("右クリックでカウントが減るの"), client);
    text->setFont(QFont(QStringLiteral("IPAPGothic"), 9));
    text->move(16, 272);
    window.setCentralWidget(client);
    window.resize(670, 411 + window.menuBar()->sizeHint().height());
    window.show();
    return QApplication::exec();
}
