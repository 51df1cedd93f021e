// Finding a process's window on the X display, kept apart because Xlib's macros clash with GoogleTest.
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Other processes' windows come and go while the tree is walked; a request about a vanished window is not an
// error here (Xlib's default handler would end the test process).
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The top-level window whose _NET_WM_PID is `pid`, searched through the whole tree; its id goes to `idOut`.
std::optional<WindowFacts> findWindowOf(Display* display, Window root, pid_t pid, Window* idOut = nullptr)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return std::nullopt;
    std::vector<Window> pending = {root};
    while (!pending.empty())
    {
        const Window window = pending.back();
        pending.pop_back();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data)
        {
            const unsigned long windowPid = count == 1 ? *reinterpret_cast<unsigned long*>(data) : 0;
            XFree(data);
            if (windowPid == static_cast<unsigned long>(pid))
            {
                WindowFacts facts;
                char* name = nullptr;
                if (XFetchName(display, window, &name) && name)
                {
                    facts.title = name;
                    XFree(name);
                }
                XWindowAttributes attributes{};
                XGetWindowAttributes(display, window, &attributes);
                facts.width = attributes.width;
                facts.height = attributes.height;
                if (idOut)
                    *idOut = window;
                return facts;
            }
        }
        Window rootOut = 0, parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display, window, &rootOut, &parent, &children, &childCount))
        {
            pending.insert(pending.end(), children, children + childCount);
            if (children)
                XFree(children);
        }
    }
    return std::nullopt;
}

} // namespace

// Waits for the child's window to show `title` (its first title may differ for a moment).
std::optional<WindowFacts> waitForWindow(pid_t pid, const std::string& title, std::chrono::seconds deadline)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    XSetErrorHandler(ignoreXErrors);
    std::optional<WindowFacts> found;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end)
    {
        found = findWindowOf(display, DefaultRootWindow(display), pid);
        if (found && found->title == title)
            break;
        std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(display);
    return found;
}

std::optional<WindowPixel> readWindowPixel(pid_t pid, int x, int y)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    XSetErrorHandler(ignoreXErrors);
    std::optional<WindowPixel> pixel;
    Window window = 0;
    if (findWindowOf(display, DefaultRootWindow(display), pid, &window))
    {
        if (XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap))
        {
            const unsigned long value = XGetPixel(image, 0, 0);
            auto channel = [value](unsigned long mask)
            {
                if (mask == 0)
                    return 0;
                unsigned long shifted = value & mask;
                while ((mask & 1UL) == 0)
                {
                    mask >>= 1;
                    shifted >>= 1;
                }
                return static_cast<int>(shifted * 255UL / mask);
            };
            pixel = WindowPixel{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return pixel;
}

bool requestWindowClose(pid_t pid)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XSetErrorHandler(ignoreXErrors);
    Window window = 0;
    bool sent = false;
    if (findWindowOf(display, DefaultRootWindow(display), pid, &window))
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // No event mask: the X server delivers the message to the client that made the window.
        sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
        XSync(display, False);
    }
    XCloseDisplay(display);
    return sent;
}
