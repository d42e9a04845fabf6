// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the program: the application's settings, Qt's texts in Japanese, then the main window.
#include "assets/assets.h"
#include "ui/blockedwindows.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "ui/qttexts.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Every window draws in the Gothic face, whatever face the system's locale would give it.
    quilmet::useGothicFontEverywhere();
    // Every window of the program, dialogs included, shows the program's icon; desktops match the
    // windows to the program's desktop entry.
    QIcon icon;
    for (const QImage& size : quilmet::assets::iconSizes())
        icon.addPixmap(QPixmap::fromImage(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(u"org.example.quilmet"_s);
    quilmet::installQtJapaneseTexts(application);
    quilmet::installBlockedWindowAlert(application);

    quilmet::MainWindow window;
    window.show();
    return QApplication::exec();
}
