// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one window named by its argument, which stays, and beside it makes and destroys small mapped
// windows without a pause until it is killed, so that a program walking the window tree meets
// windows that go away under it (an X error for that program, as a closing dialog gives).
#include <cstdio>
#include <vector>
#include <X11/Xlib.h>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s caption\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Window steady = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display, steady, argv[1]);
    XMapWindow(display, steady);
    XSync(display, False);
    std::vector<Window> passing(200);
    for (;;) {
        for (Window& window : passing) {
            window = XCreateSimpleWindow(display, root, 300, 0, 20, 20, 0, 0, 0);
            XStoreName(display, window, "passing");
            XMapWindow(display, window);
        }
        XFlush(display);
        for (const Window window : passing)
            XDestroyWindow(display, window);
        XSync(display, False);
    }
}
