// SPDX-License-Identifier: GPL-3.0-or-later
// The least Qt Widgets program with a window like the main window, a line of Japanese text in the
// Gothic face on a light grey client area: the baseline of the start-up benchmark.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(u"baseline"_s);
    window.menuBar()->addMenu(u"Menu"_s)->addAction(u"Item"_s);
    auto* client = new QWidget;
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    auto* text = new QLabel(u"右クリックでカウントが減るの"_s, client);
    text->setFont(QFont(u"IPAPGothic"_s, 9));
    text->move(16, 272);
    window.setCentralWidget(client);
    window.resize(670, 411 + window.menuBar()->sizeHint().height());
    window.show();
    return QApplication::exec();
}
