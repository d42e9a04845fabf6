// SPDX-License-Identifier: GPL-3.0-or-later
// Asks a window to close as a window manager's close box does: a WM_DELETE_WINDOW message.
#include <cstdio>
#include <cstdlib>
#include <X11/Xlib.h>

// Takes the window's id as its one argument, fills in the message and sends it. Exits with 0 when
// sent, 1 when the display cannot be opened or sending fails, 2 on wrong usage.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s window-id\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Base 0 accepts hexadecimal with 0x as well as decimal ids.
    event.xclient.window = Window(std::strtoul(argv[1], nullptr, 0));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
