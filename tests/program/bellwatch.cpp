// SPDX-License-Identifier: GPL-3.0-or-later
// Prints "ready" once it listens, then "bell" for each bell that a program rings on the X display
// (the keyboard extension tells every bell to those who ask), until it is killed.
#include <cstdio>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

int main(int, char* argv[])
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
        return 1;
    }
    int opcode = 0, firstEvent = 0, firstError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &firstEvent, &firstError, &major, &minor)) {
        std::fprintf(stderr, "%s: the X server has no keyboard extension\n", argv[0]);
        return 1;
    }
    XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == firstEvent && reinterpret_cast<XkbEvent*>(&event)->any.xkb_type == XkbBellNotify) {
            std::puts("bell");
            std::fflush(stdout);
        }
    }
}
