// SPDX-License-Identifier: GPL-3.0-or-later
// Times presses of the left mouse button on a point of a window: from the press handed to the X
// server, as a mouse's (XTest), to the first change of a region of the window read back from the
// server, that is the repaint on screen. Prints one figure per press, in microseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the pixels of a region of a window as the X server holds them.
std::vector<char> pixels(Display* display, Window window, int x, int y, unsigned width, unsigned height)
{
    XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "presslatency: the window's pixels can't be read\n");
        std::exit(1);
    }
    std::vector<char> bytes(image->data, image->data + std::size_t(image->bytes_per_line) * height);
    XDestroyImage(image);
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 9) {
        std::fprintf(
            stderr, "usage: %s window press-x press-y region-x region-y region-width region-height presses\n",
            argv[0]);
        return 2;
    }
    const Window window = Window(std::strtoul(argv[1], nullptr, 0));
    const int pressX = std::atoi(argv[2]), pressY = std::atoi(argv[3]);
    const int regionX = std::atoi(argv[4]), regionY = std::atoi(argv[5]);
    const unsigned width = unsigned(std::atoi(argv[6])), height = unsigned(std::atoi(argv[7]));
    const int presses = std::atoi(argv[8]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "presslatency: cannot open the X display\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "presslatency: the X server has no XTest\n");
        return 1;
    }
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), pressX, pressY, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
    XSync(display, False);
    // The pointer's arrival over the button (enter, hover) is drawn before the first press.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Three presses first, not counted: the first paint of each digit loads its glyphs.
    for (int i = -3; i < presses; ++i) {
        const std::vector<char> before = pixels(display, window, regionX, regionY, width, height);
        const Clock::time_point start = Clock::now();
        XTestFakeButtonEvent(display, 1, True, 0);
        XFlush(display);
        while (pixels(display, window, regionX, regionY, width, height) == before) {
            if (Clock::now() - start > std::chrono::seconds(5)) {
                std::fprintf(stderr, "presslatency: the region did not change within 5 s of a press\n");
                return 1;
            }
        }
        const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        if (i >= 0)
            std::printf("%lld\n", static_cast<long long>(latency.count()));
        // Presses a person's pace apart, so that each starts from a program at rest.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
    return 0;
}
