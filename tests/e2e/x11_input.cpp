// XTest input and window capture on an X display (see x11_input.h).
#include "x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace E2E
{

using namespace std::chrono_literals;

namespace
{

// The connection is kept as a void* so that x11_input.h need not include Xlib; each method turns
// it back into the Display it was opened as.
Display* asDisplay(void* connection)
{
    return static_cast<Display*>(connection);
}

// A window that vanishes while it is looked at is not an error here (Xlib's default handler would end the test).
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Reads _NET_WM_PID as one CARDINAL item. Xlib hands 32-bit property data back as an array of
// long, hence the unsigned long read. A window without the property, with another type or with no
// item gives 0, which matches no process.
unsigned long pidOfWindow(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data)
    {
        pid = count == 1 ? *reinterpret_cast<unsigned long*>(data) : 0;
        XFree(data);
    }
    return pid;
}

} // namespace

// connection is set only at the very end, after both the display and XTest are found. On either
// failure ready() therefore stays false and the destructor has nothing to close. The error handler
// is installed for the whole process, not for this display alone.
X11Input::X11Input(const std::string& display)
{
    Display* opened = XOpenDisplay(display.c_str());
    if (!opened)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(opened, &event, &error, &major, &minor))
    {
        XCloseDisplay(opened);
        return;
    }
    XSetErrorHandler(ignoreXErrors);
    connection = opened;
}

X11Input::~X11Input()
{
    if (connection)
        XCloseDisplay(asDisplay(connection));
}

bool X11Input::attach(pid_t pid, std::chrono::seconds deadline)
{
    if (!connection)
        return false;
    Display* display = asDisplay(connection);
    // The game's window may not exist yet right after start-up, so the root's children are scanned
    // again every 50 ms until one matches or `deadline` passes.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end)
    {
        // Without a window manager the game's window is a direct child of the root.
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        {
            // The first child whose PID matches and that is mapped and viewable becomes the
            // target. A window that is created but not yet shown is passed over until a later
            // pass.
            for (unsigned int i = 0; i < count && window == 0; ++i)
            {
                XWindowAttributes attributes{};
                if (pidOfWindow(display, children[i], pidAtom) == static_cast<unsigned long>(pid) &&
                    XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                    window = children[i];
            }
            if (children)
                XFree(children);
        }
        if (window != 0)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void X11Input::moveTo(int x, int y)
{
    Display* display = asDisplay(connection);
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's pixels are translated first.
    // The XSync makes the server handle the motion before the next call sends more input.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
}

void X11Input::click(int button, std::chrono::milliseconds hold)
{
    Display* display = asDisplay(connection);
    // Press and release are each synced, so the server has the press before the hold starts; the
    // hold lets the game poll while the button is down.
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(hold);
    XTestFakeButtonEvent(display, static_cast<unsigned int>(button), False, CurrentTime);
    XSync(display, False);
}

void X11Input::pressKey(unsigned int keycode, std::chrono::milliseconds hold)
{
    Display* display = asDisplay(connection);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(hold);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XSync(display, False);
}

void X11Input::key(const std::string& name, std::chrono::milliseconds hold)
{
    const KeySym symbol = XStringToKeysym(name.c_str());
    // A name that is no keysym sends nothing and reports nothing.
    if (symbol != NoSymbol)
        pressKey(XKeysymToKeycode(asDisplay(connection), symbol), hold);
}

void X11Input::sendKey(const std::string& name, bool isDown)
{
    Display* display = asDisplay(connection);
    const KeySym symbol = XStringToKeysym(name.c_str());
    if (symbol == NoSymbol)
        return;
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), isDown ? True : False, CurrentTime);
    XSync(display, False);
}

void X11Input::type(const std::string& text, std::chrono::milliseconds perKey)
{
    for (const char c : text)
    {
        // Each character is used as its own keysym name, which holds for letters and digits; a
        // blank is the keysym named space. Every key is held for perKey and followed by perKey of
        // pause, so "reload" at 40 ms takes about 480 ms.
        key(c == ' ' ? std::string("space") : std::string(1, c), perKey);
        std::this_thread::sleep_for(perKey);
    }
}

std::vector<uint8_t> X11Input::capture(int& width, int& height)
{
    Display* display = asDisplay(connection);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(attributes.width),
                              static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    // width and height are written only once the image was read; on the early returns they keep
    // the caller's values.
    width = attributes.width;
    height = attributes.height;
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts fit masks 0xff0000, 0x00ff00 and 0x0000ff: the pixel 0x336699 gives the
            // bytes 0x33, 0x66 and 0x99.
            rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
            rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
            rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

} // namespace E2E
