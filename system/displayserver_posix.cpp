// SPDX-License-Identifier: GPL-3.0-or-later
// The display server that the program's windows are shown on: X where one answers.
#include "system/displayserver.h"
#include "system/offthread.h"

#include <chrono>
#include <QByteArray>
#include <QtGlobal>
#include <xcb/xcb.h>

namespace quilmet {

namespace {

// How long the X server may take to answer a connection. One that started on demand (a session's
// Xwayland) answers well within it; one that takes the connection and never answers (stopped, or
// behind a network that lost it) leaves the program to Wayland, which the session offers too.
constexpr std::chrono::milliseconds xServerDeadline{2000};

// Returns whether the X server that DISPLAY names answers a connection within xServerDeadline.
bool xServerAnswers()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // Asked off this thread, whose start a server that never answers would otherwise hold for ever.
    const auto answer = waitOffThread<bool>(
        [](const CallLink&) {
            xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
            const bool answers = xcb_connection_has_error(connection) == 0;
            xcb_disconnect(connection);
            return answers;
        },
        xServerDeadline);
    return answer.result.value_or(false);
}

// Returns whether Qt would take Wayland by itself: where the session says it is one of Wayland's.
bool waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

} // namespace

void preferXWhereOffered()
{
    // An X session is left to Qt, which takes X there, without a connection of the program's own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && waylandSession() && xServerAnswers())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

} // namespace quilmet
