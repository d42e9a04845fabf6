// SPDX-License-Identifier: GPL-3.0-or-later
// The display server that the program's windows are shown on: X where one answers.
#include "system/displayserver.h"

#include <QByteArray>
#include <QtGlobal>
#include <xcb/xcb.h>

namespace quilmet {

namespace {

// Returns whether the X server that DISPLAY names takes a connection.
bool xServerAnswers()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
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
