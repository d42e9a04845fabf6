// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program and prints the milliseconds until its first window is mapped and until a pixel of
// a given colour is on the screen in that window, its peak resident memory, and the milliseconds it
// had run on a processor, all its threads together, by the time of that paint.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the process's peak resident set in KiB, as the kernel counts it.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// Returns the milliseconds the process's threads have run on a processor, as the scheduler counts
// them: the process's own schedstat counts its main thread alone, so each thread's is added. A
// thread that has ended by then is not counted (neither program has one at its first paint).
double processorMilliseconds(pid_t pid)
{
    double nanoseconds = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ran = 0;
        if (schedstat >> ran)
            nanoseconds += ran;
    }
    return error ? -1 : nanoseconds / 1e6;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns whether any pixel of the window's column x, rows 0 to height - 1, has the colour.
bool columnShows(Display* display, Window window, int x, int height, unsigned long rgb)
{
    XImage* image = XGetImage(display, window, x, 0, 1, height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool found = false;
    for (int y = 0; y < height && !found; ++y)
        found = (XGetPixel(image, 0, y) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return found;
}

[[noreturn]] void fail(pid_t child, const char* what)
{
    std::fprintf(stderr, "firstpaint: %s\n", what);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s column rrggbb timeout-seconds program [arguments]\n", argv[0]);
        return 2;
    }
    const int column = std::atoi(argv[1]);
    const unsigned long colour = std::strtoul(argv[2], nullptr, 16);
    const auto deadline = Clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
    constexpr int rows = 120; // the banner lies in the first rows below the menu bar

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        fail(0, "cannot open the X display");
    // Without a window manager, every top-level window is a child of the root: its MapNotify comes here.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }

    Window window = 0;
    while (!window) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                window = event.xmap.window;
        }
        if (window)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            fail(child, "no window was mapped in time");
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
    const double mappedMs = millisecondsSince(start);

    // Asks the X server for the pixels again and again: they count once the server holds them.
    while (!columnShows(display, window, column, rows, colour)) {
        if (Clock::now() > deadline)
            fail(child, "the colour never appeared in time");
        if (waitpid(child, nullptr, WNOHANG) == child)
            fail(0, "the program ended before it painted");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double paintedMs = millisecondsSince(start);
    const double processorMs = processorMilliseconds(child);

    // Lets the program settle after its first frame before its memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long peakKiB = peakResidentKiB(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);

    std::printf("%.2f %.2f %ld %.2f\n", mappedMs, paintedMs, peakKiB, processorMs);
    return 0;
}
