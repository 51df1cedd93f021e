// Looks up a process's top-level window on the X display (by _NET_WM_PID) for the process tests, and closes it as
// a window manager does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

struct WindowFacts
{
    std::string title;
    int width = 0;
    int height = 0;
};

// Polls the display until the window of `pid` shows `title` or `deadline` passes; returns what was last seen of
// that window, or nothing when it never appeared (or no display could be opened).
std::optional<WindowFacts> waitForWindow(pid_t pid, const std::string& title, std::chrono::seconds deadline);

// The colour (red, green, blue, 0-255 each) of the pixel at (`x`, `y`) of `pid`'s window as the X server holds
// it, or nothing when the window or the display cannot be found.
struct WindowPixel
{
    int red = 0;
    int green = 0;
    int blue = 0;
};
std::optional<WindowPixel> readWindowPixel(pid_t pid, int x, int y);

// Asks `pid`'s window to close as a window manager's close button does: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent to the window's owner. False when the window or the display cannot be found.
bool requestWindowClose(pid_t pid);
