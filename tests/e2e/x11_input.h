// Synthetic input through the X server's XTest extension, as a user's keyboard and mouse would give it, into
// one process's window on a (private) display; and the window's pixels as the server shows them. Kept apart
// from the tests because Xlib's macros clash with GoogleTest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace E2E
{

class X11Input
{
public:
    // Opens `display`; `ready()` is false when it cannot be opened or lacks XTest.
    explicit X11Input(const std::string& display);
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;
    ~X11Input();

    bool ready() const { return connection != nullptr; }
    // Waits up to `deadline` for a top-level window of `pid` (by _NET_WM_PID) and makes it the target.
    bool attach(pid_t pid, std::chrono::seconds deadline);

    // Moves the pointer to (`x`, `y`) in the target window's pixels.
    void moveTo(int x, int y);
    // Presses mouse `button` (1 left, 3 right) at the pointer, holds it for `hold`, releases it.
    void click(int button, std::chrono::milliseconds hold);
    // Presses the key of the X keysym `name` ("Up", "F12", "grave", "Return", "a"), holds it, releases it.
    void key(const std::string& name, std::chrono::milliseconds hold);
    // Presses or releases that key alone, for a key held while other input happens.
    void keyDown(const std::string& name) { sendKey(name, true); }
    void keyUp(const std::string& name) { sendKey(name, false); }
    // Types `text` (letters, digits and blanks) key by key.
    void type(const std::string& text, std::chrono::milliseconds perKey);

    // The target window's pixels as 8-bit RGB rows, top first; empty when they cannot be read.
    std::vector<uint8_t> capture(int& width, int& height);

private:
    void pressKey(unsigned int keycode, std::chrono::milliseconds hold);
    void sendKey(const std::string& name, bool isDown);

    void* connection = nullptr; // Display*, owned
    unsigned long window = 0;
};

} // namespace E2E
