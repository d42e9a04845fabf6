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
#include <string_view>
#include <vector>
#include <xcb/xcb.h>
#endif

namespace quilmet {

#if QT_CONFIG(xcb)

namespace {

// The atoms the window states are written with, interned once: each later window asks the X server
// only for what it must read.
struct Atoms
{
    xcb_atom_t state, skipTaskbar, skipPager, supportingCheck, name, utf8, type, toolbar;
};

const Atoms& atoms(xcb_connection_t* connection)
{
    static const Atoms interned = [connection] {
        constexpr const char* names[] = {"_NET_WM_STATE",
                                         "_NET_WM_STATE_SKIP_TASKBAR",
                                         "_NET_WM_STATE_SKIP_PAGER",
                                         "_NET_SUPPORTING_WM_CHECK",
                                         "_NET_WM_NAME",
                                         "UTF8_STRING",
                                         "_NET_WM_WINDOW_TYPE",
                                         "_NET_WM_WINDOW_TYPE_TOOLBAR"};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i])), names[i]);
        xcb_atom_t found[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            found[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        return Atoms{found[0], found[1], found[2], found[3], found[4], found[5], found[6], found[7]};
    }();
    return interned;
}

// Returns the atoms of a window's property of atoms, none when it has none.
std::vector<xcb_atom_t> atomsOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    std::vector<xcb_atom_t> atoms;
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(held, held + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        }
        std::free(reply);
    }
    return atoms;
}

void setAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
              const std::vector<xcb_atom_t>& atoms)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        std::uint32_t(atoms.size()), atoms.data());
    xcb_flush(connection);
}

// Adds the skip states to the window's _NET_WM_STATE, keeping the states already there. Before the
// window is mapped the property is the client's to write; Qt merges its own states into it when it
// maps the window, and the window manager takes it from there.
void addSkipStates(xcb_connection_t* connection, xcb_window_t window)
{
    const Atoms& known = atoms(connection);
    const xcb_atom_t state = known.state;
    const xcb_atom_t skips[] = {known.skipTaskbar, known.skipPager};
    if (state == XCB_ATOM_NONE || skips[0] == XCB_ATOM_NONE || skips[1] == XCB_ATOM_NONE)
        return;

    std::vector<xcb_atom_t> atoms = atomsOf(connection, window, state);
    for (const xcb_atom_t skip : skips) {
        if (std::find(atoms.begin(), atoms.end(), skip) == atoms.end())
            atoms.push_back(skip);
    }
    setAtoms(connection, window, state, atoms);
}

// Returns whether the window manager running now names itself Openbox.
bool underOpenbox(xcb_connection_t* connection, xcb_window_t root)
{
    const Atoms& known = atoms(connection);
    const xcb_atom_t check = known.supportingCheck;
    const xcb_atom_t name = known.name;
    const xcb_atom_t utf8 = known.utf8;
    xcb_window_t manager = XCB_WINDOW_NONE;
    const auto windowCookie = xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, windowCookie, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) == sizeof manager)
            std::memcpy(&manager, xcb_get_property_value(reply), sizeof manager);
        std::free(reply);
    }
    if (manager == XCB_WINDOW_NONE)
        return false;
    constexpr std::string_view openbox = "Openbox";
    bool found = false;
    const auto nameValue = xcb_get_property(connection, 0, manager, name, utf8, 0, 16);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, nameValue, nullptr)) {
        const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply)),
                                     std::size_t(xcb_get_property_value_length(reply)));
        found = value == openbox;
        std::free(reply);
    }
    return found;
}

// Puts the toolbar type before the window's types under openbox, the one that takes the minimise
// and maximise boxes away there: openbox reads the first type it knows.
void typeForCloseBoxOnly(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (!underOpenbox(connection, root))
        return;
    const xcb_atom_t type = atoms(connection).type;
    const xcb_atom_t toolbar = atoms(connection).toolbar;
    if (type == XCB_ATOM_NONE || toolbar == XCB_ATOM_NONE)
        return;
    std::vector<xcb_atom_t> types = atomsOf(connection, window, type);
    if (!types.empty() && types.front() == toolbar)
        return;
    types.insert(types.begin(), toolbar);
    setAtoms(connection, window, type, types);
}

// Writes a window's states when it is about to be shown: the show event comes once the native
// window exists and before Qt maps it.
class StatesOnShow : public QObject
{
public:
    using Write = void (*)(xcb_connection_t*, xcb_window_t window);

    StatesOnShow(xcb_connection_t* connection, Write write, QWidget* window)
        : QObject(window), m_connection(connection), m_write(write)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            m_write(m_connection, xcb_window_t(static_cast<QWidget*>(watched)->winId()));
        return false;
    }

private:
    xcb_connection_t* m_connection;
    Write m_write;
};

void writeOnShow(QWidget* window, StatesOnShow::Write write)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return; // another platform: offscreen in the tests, or Wayland
    window->installEventFilter(new StatesOnShow(x11->connection(), write, window));
}

} // namespace

void keepOffTaskbar(QWidget* window)
{
    writeOnShow(window, addSkipStates);
}

void offerCloseBoxOnly(QWidget* window)
{
    writeOnShow(window, typeForCloseBoxOnly);
}

#else

void keepOffTaskbar(QWidget*) {}
void offerCloseBoxOnly(QWidget*) {}

#endif

} // namespace quilmet
