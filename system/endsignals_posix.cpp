// SPDX-License-Identifier: GPL-3.0-or-later
// The end signals through a pipe to the event loop: a handler may only make calls that are safe in
// a signal handler, so it writes the signal's number and the event loop does the rest.
#include "system/endsignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

namespace quilmet {

namespace {

constexpr std::array endSignals{SIGTERM, SIGHUP, SIGINT};

int signalPipe[2] = {-1, -1};
std::atomic<int> caughtSignal{0};

extern "C" void onEndSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request to end.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The write that went past the limit returns EFBIG once this has returned.
extern "C" void onFileSizeLimit(int) {}

} // namespace

void quitOnEndSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        unsigned char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1 && caughtSignal.load() == 0)
            caughtSignal.store(byte);
        notifier->setEnabled(false);
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // The handler goes with the first signal: a second one takes the default and ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : endSignals)
        ::sigaction(number, &action, nullptr);
}

void keepRunningPastFileSizeLimit()
{
    // Caught rather than ignored: a program started from here gets the default back at its exec.
    struct sigaction action = {};
    action.sa_handler = onFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

void endByCaughtSignal()
{
    const int number = caughtSignal.load();
    if (number == 0)
        return;
    ::signal(number, SIG_DFL);
    ::raise(number);
}

} // namespace quilmet
