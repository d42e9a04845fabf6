// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest Qt Widgets program, built against the same static Qt as quilmet.exe: the size that
// Qt itself takes, against which the release test weighs quilmet.exe.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    return application.exec();
}
