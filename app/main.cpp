// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the program: the application's settings, Qt's texts in Japanese, then the main window,
// with the recovery copy written at every end the program can see.
#include "assets/assets.h"
#include "recovery/recoverycopy.h"
#include "system/displayserver.h"
#include "system/endsignals.h"
#include "system/heap.h"
#include "system/writeorder.h"
#include "ui/blockedwindows.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "ui/qttexts.h"

#include <chrono>
#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QPixmap>
#include <QWindow>

using namespace Qt::StringLiterals;

// The longest the end waits for the last write of the recovery copy and the user's writes: a drive
// that holds one must not hold the end.
constexpr std::chrono::milliseconds lastWriteWait{1500};

int main(int argc, char* argv[])
{
    quilmet::useOneHeap();
    quilmet::preferXWhereOffered();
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

    quilmet::RecoveryCopy recovery(
        quilmet::recoveryFolder(),
        quilmet::recoveryCopyName(QDateTime::currentDateTimeUtc(), QCoreApplication::applicationPid()));
    // The last copy is written and every write of the user's still running (a save, an export) is
    // waited for, so that the end cuts none that ends within the wait.
    const auto finishWrites = [&recovery] {
        const QDeadlineTimer deadline(lastWriteWait);
        recovery.flush(deadline);
        quilmet::waitForWrites(deadline);
    };
    // The session may end the process once the data is committed, without an end of the event loop;
    // it may also cancel its end, so the windows stay.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &recovery, finishWrites);
    // Every other end passes through here: おわるの, 終了, the last window, the end signals. The windows
    // go first, all at once, and the writes are waited for out of sight.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &recovery, [finishWrites] {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            window->hide();
        finishWrites();
    });
    quilmet::quitOnEndSignals();
    quilmet::keepRunningPastFileSizeLimit();

    quilmet::MainWindow window;
    window.setRecoveryCopy(&recovery);
    window.show();
    const int status = QApplication::exec();
    quilmet::endByCaughtSignal();
    return status;
}
