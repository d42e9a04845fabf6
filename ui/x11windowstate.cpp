// SPDX-License-Identifier: GPL-3.0-or-later
// The window states that X11 window managers and panels read and Qt has no call for.
#include "ui/x11windowstate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>
#endif

namespace quilmet {

#if QT_CONFIG(xcb)

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_intern_atom_cookie_t askAtom(xcb_connection_t* connection, const char* name)
{
    return xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
}

// Adds the skip states to the window's _NET_WM_STATE, keeping the states already there. Before the
// window is mapped the property is the client's to write; Qt merges its own states into it when it
// maps the window, and the window manager takes it from there.
void addSkipStates(xcb_connection_t* connection, xcb_window_t window)
{
    const auto stateCookie = askAtom(connection, "_NET_WM_STATE");
    const auto taskbarCookie = askAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const auto pagerCookie = askAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_atom_t state = internAtom(connection, stateCookie);
    const xcb_atom_t skips[] = {internAtom(connection, taskbarCookie), internAtom(connection, pagerCookie)};
    if (state == XCB_ATOM_NONE || skips[0] == XCB_ATOM_NONE || skips[1] == XCB_ATOM_NONE)
        return;

    std::vector<xcb_atom_t> atoms;
    const auto cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(held, held + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        }
        std::free(reply);
    }
    for (const xcb_atom_t skip : skips) {
        if (std::find(atoms.begin(), atoms.end(), skip) == atoms.end())
            atoms.push_back(skip);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        std::uint32_t(atoms.size()), atoms.data());
    xcb_flush(connection);
}

// Writes the skip states when its window is about to be shown: the show event comes once the native
// window exists and before Qt maps it.
class SkipStatesOnShow : public QObject
{
public:
    SkipStatesOnShow(xcb_connection_t* connection, QWidget* window)
        : QObject(window), m_connection(connection)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            addSkipStates(m_connection, xcb_window_t(static_cast<QWidget*>(watched)->winId()));
        return false;
    }

private:
    xcb_connection_t* m_connection;
};

} // namespace

void keepOffTaskbar(QWidget* window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return; // another platform: offscreen in the tests, or Wayland
    window->installEventFilter(new SkipStatesOnShow(x11->connection(), window));
}

#else

void keepOffTaskbar(QWidget*) {}

#endif

} // namespace quilmet
