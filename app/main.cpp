// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the program: the application's settings, Qt's texts in Japanese, then the main window,
// with the recovery copy written at every end the program can see.
#include "assets/assets.h"
#include "recovery/recoverycopy.h"
#include "system/displayserver.h"
#include "system/endsignals.h"
#include "system/heap.h"
#include "system/writeorder.h"
#include "ui/accessible.h"
#include "ui/blockedwindows.h"
#include "ui/fonts.h"
#include "ui/mainwindow.h"
#include "ui/palette.h"
#include "ui/qttexts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

// The longest the end waits for the last write of the recovery copy and the user's writes: a drive
// that holds one must not hold the end.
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

// Runs then once a window has painted for the first time, from the event loop's next turn.
void afterFirstPaint(QWidget* window, std::function<void()> then)
{
    class FirstPaint : public QObject
    {
    public:
        FirstPaint(QWidget* window, std::function<void()> then) : QObject(window), m_then(std::move(then)) {}

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, parent(), std::move(m_then));
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> m_then;
    };
    window->installEventFilter(new FirstPaint(window, std::move(then)));
}

} // namespace

int main(int argc, char* argv[])
{
    quilmet::useOneHeap();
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
    // The window system is handed every size at once, which reads the large pictures too: they
    // follow the main window's first paint, which they would delay.
    QApplication::setWindowIcon(quilmet::assets::windowIcon(quilmet::assets::IconSizes::UpTo64));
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
    afterFirstPaint(&window, [] { QApplication::setWindowIcon(quilmet::assets::windowIcon()); });
    window.show();
    const int status = QApplication::exec();
    quilmet::endByCaughtSignal();
    return status;
}
