// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the program: the application's settings, Qt's texts in Japanese, then the main window,
// with the recovery copy written at every end the program can see.
#include "assets/assets.h"
#include "recovery/recoverycopy.h"
#include "system/displayserver.h"
#include "system/endsignals.h"
#include "ui/accessible.h"
#include "ui/blockedwindows.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "ui/palette.h"
#include "ui/qttexts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <QApplication>
#include <QDateTime>

using namespace Qt::StringLiterals;

// The longest the end waits for the last write of the recovery copy: a drive that holds it must not
// hold the end.
constexpr std::chrono::milliseconds lastWriteWait{1500};

namespace {

// What Qt says while it opens the display, held back: where no display opens, the user reads one
// line of the program's instead of Qt's plugin reasons, which a reinstall would not mend.
struct HeldMessage
{
    QtMsgType type;
    const char* category; // Qt's categories are names that stay for the whole run
    QString text;
};
QList<HeldMessage> heldMessages;
QtMessageHandler qtMessageHandler = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs("quilmet: デスクトップ（X11 か Wayland）の画面がないので始められません / quilmet needs a "
                   "desktop (X11 or Wayland) to show its windows\n",
                   stderr);
        std::exit(1);
    }
    heldMessages.append({type, context.category, text});
}

// Passes on what Qt said while the display opened.
void releaseHeldMessages()
{
    qInstallMessageHandler(qtMessageHandler);
    for (const HeldMessage& message : std::as_const(heldMessages))
        qtMessageHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category),
                         message.text);
    heldMessages.clear();
}

} // namespace

int main(int argc, char* argv[])
{
    quilmet::preferXWhereOffered();
    qtMessageHandler = qInstallMessageHandler(holdMessage);
    QApplication application(argc, argv);
    releaseHeldMessages();
    // Every window draws in the Gothic face, whatever face the system's locale would give it.
    quilmet::useGothicFontEverywhere();
    quilmet::useLightPaletteEverywhere();
    quilmet::installAccessibleInterfaces();
    // Every window of the program, dialogs included, shows the program's icon; desktops match the
    // windows to the program's desktop entry.
    QApplication::setWindowIcon(quilmet::assets::windowIcon());
    QGuiApplication::setDesktopFileName(u"org.example.quilmet"_s);
    quilmet::installQtJapaneseTexts(application);
    quilmet::installBlockedWindowAlert(application);

    quilmet::RecoveryCopy recovery(
        quilmet::recoveryFolder(),
        quilmet::recoveryCopyName(QDateTime::currentDateTimeUtc(), QCoreApplication::applicationPid()));
    const auto writeLastCopy = [&recovery] { recovery.flush(QDeadlineTimer(lastWriteWait)); };
    // The session may end the process once the data is committed, without an end of the event loop.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &recovery, writeLastCopy);
    // Every other end passes through here: おわるの, 終了, the last window, the end signals.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &recovery, writeLastCopy);
    quilmet::quitOnEndSignals();
    quilmet::keepRunningPastFileSizeLimit();

    quilmet::MainWindow window;
    window.setRecoveryCopy(&recovery);
    window.show();
    const int status = QApplication::exec();
    quilmet::endByCaughtSignal();
    return status;
}
